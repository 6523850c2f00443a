// The library's version texts.
#pragma once

namespace Tolvanex {

#if defined(__linux__) && defined(__x86_64__)
#define TVZ_PLATFORM_TEXT "Linux x86-64"
#elif defined(__linux__) && defined(__aarch64__)
#define TVZ_PLATFORM_TEXT "Linux arm64"
#elif defined(__linux__)
#define TVZ_PLATFORM_TEXT "Linux"
#elif defined(__APPLE__) && defined(__x86_64__)
#define TVZ_PLATFORM_TEXT "macOS x86-64"
#elif defined(__APPLE__)
#define TVZ_PLATFORM_TEXT "macOS arm64"
#elif defined(_WIN64)
#define TVZ_PLATFORM_TEXT "Windows x64"
#else
#define TVZ_PLATFORM_TEXT "unknown platform"
#endif

// Names the platform the library was built for.
constexpr const char* kVersionText = "Tolvanex DAD v0.16.0 (build 2296) " TVZ_PLATFORM_TEXT;
constexpr const char* kVersionNumberText = "0.16.0";
// Archive headers keep the first 31 characters of it.
constexpr const char* kCopyrightText = "Copyright (c) Tolvanex authors";
constexpr unsigned kVersionMajor = 0;
constexpr unsigned kVersionMinor = 16;

} // namespace Tolvanex
