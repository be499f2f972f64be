#include "Platform/linux/desktop/ApplicationIdentifiers.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavrin::linux_os {
namespace {

struct Mapping {
  std::string_view desktop;
  std::string_view engine;
};

// Desktop file ids (without ".desktop"), application ids (Wayland's app_id, GTK's on X11) and
// WM_CLASS names, lower-cased where they come from WM_CLASS. Engine identifiers without a Linux
// program are left out: the "UE4EditorServices" helper, TouchDesigner and Fusion 360 have no Linux
// builds.
constexpr std::array kMappings = {
    // This application.
    Mapping{"com.brackwell.Tavrin", "com.brackwell.Tavrin"},
    Mapping{"tavrin", "com.brackwell.Tavrin"},
    // System settings: the desktops' own settings applications.
    Mapping{"org.gnome.Settings", "com.apple.systemsettings"},
    Mapping{"gnome-control-center", "com.apple.systemsettings"},
    Mapping{"systemsettings", "com.apple.systemsettings"},
    Mapping{"org.kde.systemsettings", "com.apple.systemsettings"},
    Mapping{"xfce-settings-manager", "com.apple.systemsettings"},
    Mapping{"xfce4-settings-manager", "com.apple.systemsettings"},
    Mapping{"cinnamon-settings", "com.apple.systemsettings"},
    Mapping{"mate-control-center", "com.apple.systemsettings"},
    Mapping{"budgie-control-center", "com.apple.systemsettings"},
    Mapping{"lxqt-config", "com.apple.systemsettings"},
    // Browsers whose links a force click opens.
    Mapping{"firefox", "org.mozilla.firefox"},
    Mapping{"firefox-esr", "org.mozilla.firefox"},
    Mapping{"org.mozilla.firefox", "org.mozilla.firefox"},
    Mapping{"firefox-developer-edition", "org.mozilla.firefoxdeveloperedition"},
    Mapping{"firefoxdeveloperedition", "org.mozilla.firefoxdeveloperedition"},
    Mapping{"firefox-aurora", "org.mozilla.firefoxdeveloperedition"},
    // Applications whose drags are rewritten: game-engine editors.
    Mapping{"unity", "com.unity3d.UnityEditor5.x"},
    Mapping{"unityeditor", "com.unity3d.UnityEditor5.x"},
    Mapping{"ue4editor", "com.epicgames.UE4Editor"},
    Mapping{"unrealeditor", "com.epicgames.UE4Editor"},
};

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::optional<std::string> find(std::string_view identifier) {
  for (const Mapping& mapping : kMappings) {
    if (mapping.desktop == identifier) return std::string(mapping.engine);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> engineIdentifierFor(std::string_view linuxIdentifier) {
  if (linuxIdentifier.empty()) return std::nullopt;
  if (auto exact = find(linuxIdentifier)) return exact;
  return find(lowerCased(linuxIdentifier));
}

std::string applicationIdentifierFor(const std::string& linuxIdentifier) {
  return engineIdentifierFor(linuxIdentifier).value_or(linuxIdentifier);
}

}  // namespace tavrin::linux_os
