/*
 * Keeps named text values in an INI file for this host, through calls that return ERROR_ codes.
 * RegOpenKey makes the QSettings object, the query, create and set calls work on it, and
 * RegCloseKey writes it out and drops it. Without an open object those calls return ERROR_BADDB.
 */
#include "platform/desktop/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <unistd.h>

namespace orva::desktop {

namespace {

// QSettings splits groups at '/': "ORVALIN\TOP" becomes "ORVALIN/TOP", the entry TOP in section
// [ORVALIN].
QString settingsKey(const std::string& subKey) {
    return QString::fromStdString(subKey).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString hostName() {
    char buf[256] = {};
    // The last byte is held back and stays zero, so a name cut to fit is still terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0')
        return QStringLiteral("localhost");
    // A host name is one path component.
    return QString::fromLocal8Bit(buf).replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace

QString WorkstationSettingsFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Orvalin/") + hostName() + QStringLiteral(".conf");
}

SettingsRegistry::SettingsRegistry() : SettingsRegistry(WorkstationSettingsFile()) {}
SettingsRegistry::SettingsRegistry(QString fileName) : fileName_(std::move(fileName)) {}
// Defined here, where QSettings is a complete type, because unique_ptr must delete it.
SettingsRegistry::~SettingsRegistry() = default;

long SettingsRegistry::RegOpenKey() {
    settings_.reset();
    QFileInfo file(fileName_);
    // The root is unusable when its folder cannot be made, or something else has the file's name.
    if (!QDir().mkpath(file.absolutePath())) return ERROR_CANTOPEN;
    if (file.exists() && !file.isFile()) return ERROR_CANTOPEN;
    settings_ = std::make_unique<QSettings>(fileName_, QSettings::IniFormat);
    if (settings_->status() != QSettings::NoError) {
        settings_.reset();
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

long SettingsRegistry::RegQueryValue(const std::string& subKey, std::string& value,
                                     std::size_t bufferSize) {
    // Cleared ahead of the checks, so a failed query leaves no old text behind.
    value.clear();
    if (!settings_) return ERROR_BADDB;
    QString key = settingsKey(subKey);
    if (!settings_->contains(key)) return ERROR_BADKEY;
    // An unquoted 10,20 in the file arrives as two strings and is returned as "10, 20".
    QVariant v = settings_->value(key);
    // A hand-edited value with a comma reads as a list; it is still one text.
    QString text = v.typeId() == QMetaType::QStringList
                       ? v.toStringList().join(QStringLiteral(", "))
                       : v.toString();
    std::string bytes = text.toStdString();
    // Returns before bufferSize - 1 could wrap round; a size of 5 keeps four bytes.
    if (bufferSize == 0) return ERROR_SUCCESS;
    if (bytes.size() > bufferSize - 1) bytes.resize(bufferSize - 1);
    value = bytes;
    return ERROR_SUCCESS;
}

long SettingsRegistry::RegCreateKey(const std::string& subKey) {
    if (!settings_) return ERROR_BADDB;
    QString key = settingsKey(subKey);
    if (!settings_->contains(key)) settings_->setValue(key, QString());
    return ERROR_SUCCESS;
}

long SettingsRegistry::RegSetValue(const std::string& subKey, const std::string& text) {
    if (!settings_) return ERROR_BADDB;
    settings_->setValue(settingsKey(subKey), QString::fromStdString(text));
    return ERROR_SUCCESS;
}

long SettingsRegistry::RegCloseKey() {
    if (!settings_) return ERROR_BADDB;
    // The status covers write errors only after the sync, so a set that returned ERROR_SUCCESS can
    // still fail here.
    settings_->sync();
    long result = settings_->status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_BADDB;
    settings_.reset();
    return result;
}

} // namespace orva::desktop
