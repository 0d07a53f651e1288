#pragma once
// What a start without the WebView2 Runtime tells the person who started Onvela. onvela.exe says
// it in a message box (runtime_missing_box_win.cpp): whoever double-clicked the exe has no console.
// The headless test build links a file that writes the same text to stderr instead, as nobody is
// there to click a box away.
namespace onvela::win32 {

inline constexpr wchar_t kRuntimeMissingText[] =
    L"Onvela needs the Microsoft Edge WebView2 Runtime.\n\nInstall it from "
    L"https://developer.microsoft.com/microsoft-edge/webview2/ and start Onvela again.";

// Returns once the person has read it.
void tell_runtime_missing();

}  // namespace onvela::win32
