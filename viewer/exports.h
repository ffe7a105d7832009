// The ten functions the engine library exports, declared once for both sides: the engine's
// definitions (viewer/exports.cpp) and the host's bindings (app/engine_binding.h) use the same
// signatures below, so a definition that differs does not compile. Hosts look the plain C
// symbols up by their decorated names ("_Run@12" finds Run).
#pragma once

#include "platform/window/messages.h"

#include <cstdint>

namespace qelt::engine
{

// A started loader thread, or null.
using ThreadHandle = void*;

// ---- signatures ---------------------------------------------------------------------------------
using SetRenderWindowSignature = platform::WindowHandle(platform::WindowHandle window);
using SetMessageWindowSignature = platform::WindowHandle(platform::WindowHandle window);
// reserved is 0; driver null means none given ("gl"); visibility may be null (absent).
using RunSignature = void(int reserved, const char* driver, const char* visibility);
using LoadSceneFromFileSignature = ThreadHandle(const char* path);
// The bytes are not copied and must stay valid while the engine runs.
using LoadSceneFromMemorySignature = ThreadHandle(const void* data, uint32_t size);
using ExecSignature = void(const char* command);
using IsEffectValidSignature = uint8_t(const char* effectName);
using CloseSignature = void();
using FadeToLineSignature = int16_t(int kind, int duration, int target, int device);
using FadeRestoreLineSignature = int16_t(int duration);

using SetRenderWindowFunction = SetRenderWindowSignature*;
using SetMessageWindowFunction = SetMessageWindowSignature*;
using RunFunction = RunSignature*;
using LoadSceneFromFileFunction = LoadSceneFromFileSignature*;
using LoadSceneFromMemoryFunction = LoadSceneFromMemorySignature*;
using ExecFunction = ExecSignature*;
using IsEffectValidFunction = IsEffectValidSignature*;
using CloseFunction = CloseSignature*;
using FadeToLineFunction = FadeToLineSignature*;
using FadeRestoreLineFunction = FadeRestoreLineSignature*;

// ---- decorated names ----------------------------------------------------------------------------
inline constexpr const char* kSetRenderWindow = "_SetRenderWindow@4";
inline constexpr const char* kSetMessageWindow = "_SetMessageWindow@4";
inline constexpr const char* kRun = "_Run@12";
inline constexpr const char* kLoadSceneFromFile = "_LoadSceneFromFile@4";
inline constexpr const char* kLoadSceneFromMemory = "_LoadSceneFromMemory@8";
inline constexpr const char* kExec = "_Exec@4";
inline constexpr const char* kIsEffectValid = "_IsEffectValid@4";
inline constexpr const char* kClose = "_Close@0";
inline constexpr const char* kFadeToLine = "_FadeToLine@16";
inline constexpr const char* kFadeRestoreLine = "_FadeRestoreLine@4";

// ---- messages to the render window --------------------------------------------------------------
// Posted by the engine to the render window when a scene load started by _LoadSceneFromFile@4 or
// _LoadSceneFromMemory@8 ends without a scene to show (the archive could not be read, "core.dat"
// is missing or damaged). A host that does not know it lets the default procedure drop it; one
// that does can report the failure instead of showing an empty view.
inline constexpr uint32_t kSceneLoadFailed = platform::WM_USER + 2;
// Posted by the engine to the render window when a view could not start (its window could not be
// made or its renderer could not be loaded). The loader keeps waiting, since a renderer switch
// may start a view that can; a host that offers no switch (one without a display) ends instead.
inline constexpr uint32_t kViewFailed = platform::WM_USER + 3;
// Posted by the engine to the render window when the first frame of a handed-over scene has been
// drawn: a host that pictures the scene, or ends after a while, starts from here.
inline constexpr uint32_t kSceneShown = platform::WM_USER + 4;

// The engine library as the program names it; "qeltview.so" on this system.
inline constexpr const char* kLibraryName = "qeltview.dll";

} // namespace qelt::engine

#define QELT_EXPORT extern "C" __attribute__((visibility("default")))

QELT_EXPORT qelt::engine::SetRenderWindowSignature SetRenderWindow;
QELT_EXPORT qelt::engine::SetMessageWindowSignature SetMessageWindow;
QELT_EXPORT qelt::engine::RunSignature Run;
QELT_EXPORT qelt::engine::LoadSceneFromFileSignature LoadSceneFromFile;
QELT_EXPORT qelt::engine::LoadSceneFromMemorySignature LoadSceneFromMemory;
QELT_EXPORT qelt::engine::ExecSignature Exec;
QELT_EXPORT qelt::engine::IsEffectValidSignature IsEffectValid;
QELT_EXPORT qelt::engine::CloseSignature Close;
QELT_EXPORT qelt::engine::FadeToLineSignature FadeToLine;
QELT_EXPORT qelt::engine::FadeRestoreLineSignature FadeRestoreLine;
