// The system language: a registry setting, taken from the user's locale when the registry is new.
#pragma once
#include <string>

#include "huxhost/kernel/HostControl.h"

namespace Language {

// Language codes by system language number.
constexpr const char* kCodes[] = {"ja", "en", "fr", "es", "de", "it", "nl", "pt", "ru", "ko", "zh-t", "zh-s"};
constexpr int kCount = 12;
constexpr int kEnglish = 1;

// The number of a code ("fr", "zh-t") or of a number given as text ("2"); -1 for neither.
int FromCode(const std::string& code);
// The language of a locale name ("fr_FR.UTF-8", "zh_TW", "C"); English when unknown.
int FromLocale(const std::string& locale);
// The locale of the environment (LC_ALL, LC_MESSAGES, LANG: the first one set).
std::string EnvironmentLocale();

// The registry setting; -1 while it is missing.
int Read();
// The setting's key holding `language`, for HostControl::SetRegistryKeys.
HostControl::RegistryKey Key(int language);

}  // namespace Language
