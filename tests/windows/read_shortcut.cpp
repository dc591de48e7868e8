// read_shortcut FILE.lnk: prints a Windows shortcut's target, arguments and working directory,
// one "key=value" line each, read through the shell's own IShellLink (as Explorer reads it).
// The installer test checks the Start-menu shortcut with it under Wine.
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_shortcut FILE.lnk\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(argv[1], STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t arguments[1024] = {};
        wchar_t directory[MAX_PATH] = {};
        if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetArguments(arguments, 1024)) &&
            SUCCEEDED(link->GetWorkingDirectory(directory, MAX_PATH))) {
            std::printf("target=%s\narguments=%s\nworking_directory=%s\n", utf8(target).c_str(),
                        utf8(arguments).c_str(), utf8(directory).c_str());
            status = 0;
        }
    } else {
        std::fprintf(stderr, "read_shortcut: cannot read the shortcut\n");
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return status;
}
