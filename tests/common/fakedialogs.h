// A Dialogs seam for tests: records every box and answers from a queue, never blocking.
#pragma once

#include "platform/desktop/dialogs.h"

#include <QStringList>
#include <QWidget>

namespace orva::test {

struct ShownBox {
    QString kind; // "error" or "confirm"
    QString caption;
    QString text;
    bool okIsDefault = false;
};

class FakeDialogs : public desktop::Dialogs {
public:
    QList<ShownBox> shown;
    QList<bool> confirmAnswers; // next answers to confirm(); empty = OK
    QStringList fileAnswers;    // next answers to openFileName(); empty = cancelled
    QStringList fileTitles, fileDirs, fileFilters;
    QList<desktop::OpenFileRequest>
        fileRequests; // the full requests, for dialogs that use openFile()
    int beeps = 0;

    void errorBox(QWidget*, const QString& caption, const QString& text) override {
        shown.append({QStringLiteral("error"), caption, text, true});
    }
    bool confirm(QWidget*, const QString& caption, const QString& text, bool okIsDefault) override {
        shown.append({QStringLiteral("confirm"), caption, text, okIsDefault});
        return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
    }
    QString openFileName(QWidget*, const QString& title, const QString& dir,
                         const QString& filter) override {
        fileTitles << title;
        fileDirs << dir;
        fileFilters << filter;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    QString openFile(QWidget* parent, const desktop::OpenFileRequest& request) override {
        fileRequests.append(request);
        return openFileName(parent, request.title, request.dir, request.filter);
    }
    void beep() override { ++beeps; }

    QStringList errors() const {
        QStringList out;
        for (const auto& b : shown)
            if (b.kind == QLatin1String("error")) out << b.text;
        return out;
    }
};

} // namespace orva::test
