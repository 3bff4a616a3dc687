// The launcher's per-workstation settings, with the calls and results of the registry the
// original kept them in: keys named "ORVALIN\TOP" and so on under one root, each holding one
// text value. A key can exist without a value (created empty); a query of a missing key fails.
//
// SettingsRegistry keeps them in $XDG_CONFIG_HOME/Orvalin/<host name>.conf (QSettings, INI),
// so a home directory shared by several workstations keeps one placement per workstation.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QSettings;

namespace orva::desktop {

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_BADDB = 1;
inline constexpr long ERROR_BADKEY = 2;
inline constexpr long ERROR_CANTOPEN = 3;

// The registry as the launcher uses it: one root (HKEY_CLASSES_ROOT), opened, used, closed.
// Key names are given as the original wrote them, with '\' between their parts.
class Registry {
public:
    virtual ~Registry() = default;
    virtual long RegOpenKey() = 0;
    // The key's value, cut to bufferSize - 1 bytes; ERROR_BADKEY when the key does not exist.
    virtual long RegQueryValue(const std::string& subKey, std::string& value,
                               std::size_t bufferSize) = 0;
    // Makes the key (and its parents) when missing, without a value.
    virtual long RegCreateKey(const std::string& subKey) = 0;
    // Stores the text as the key's value, making the key when missing.
    virtual long RegSetValue(const std::string& subKey, const std::string& text) = 0;
    virtual long RegCloseKey() = 0;
};

class SettingsRegistry : public Registry {
public:
    // The workstation's own settings file.
    SettingsRegistry();
    explicit SettingsRegistry(QString fileName);
    ~SettingsRegistry() override;

    long RegOpenKey() override;
    long RegQueryValue(const std::string& subKey, std::string& value,
                       std::size_t bufferSize) override;
    long RegCreateKey(const std::string& subKey) override;
    long RegSetValue(const std::string& subKey, const std::string& text) override;
    long RegCloseKey() override;

    const QString& fileName() const { return fileName_; }

private:
    QString fileName_;
    std::unique_ptr<QSettings> settings_;
};

// $XDG_CONFIG_HOME (or ~/.config) + "/Orvalin/" + host name + ".conf".
QString WorkstationSettingsFile();

} // namespace orva::desktop
