#include "editor/startup.h"

#include "editor/deferredicon.h"
#include "platform/desktop/dialogs.h"

#include <QApplication>
#include <QProxyStyle>

namespace orvadex {

namespace {

// The menu bar asks for its overflow arrow when it is made, and the style reads that picture
// through the image readers, which loads every image-format plug-in; the arrow shows only
// when the menus do not fit, which the editor's one menu always does.
class EditorStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton ||
            which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new DeferredIcon(
                [style = baseStyle(), which] { return style->standardIcon(which); }));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

void SetUpApplication() {
    // The caption of the error box and the title of the task; Qt's display name stays unset,
    // since Qt would append it to every caption.
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
    // Desktops match the window to orvadex.desktop, its name and its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvadex"));
    QApplication::setStyle(new EditorStyle);
}

} // namespace orvadex
