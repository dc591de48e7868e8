// The Windows side of the login entry: a shell shortcut in the user's Startup
// folder, made through the Windows Script Host's WScript.Shell automation
// object (late-bound through IDispatch, so no type library or import is needed).
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/startup_manager.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    // For functions that hand out a reference: the slot to fill, emptied first.
    T** out() {
        reset();
        return &_ptr;
    }
    T* get() const { return _ptr; }
    void reset() {
        if (_ptr != nullptr) {
            _ptr->Release();
            _ptr = nullptr;
        }
    }

private:
    T* _ptr = nullptr;
};

class Bstr {
public:
    explicit Bstr(const std::wstring& text)
        : _value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(_value); }
    BSTR get() const { return _value; }

private:
    BSTR _value;
};

// COM on the calling thread for the length of one operation. The GUI thread has
// usually initialised COM already (S_FALSE, which must still be balanced); a
// thread in the other apartment model can use COM as it is.
class ComApartment {
public:
    ComApartment() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(_result)) {
            CoUninitialize();
        }
    }
    bool usable() const { return SUCCEEDED(_result) || _result == RPC_E_CHANGED_MODE; }

private:
    HRESULT _result;
};

void print_com_missing_notice() {
    std::cout << "Cannot create the startup shortcut: the Windows COM automation support it needs "
                 "(Windows Script Host, WScript.Shell) is missing. Install or enable it and try again."
              << std::endl;
}

HRESULT invoke(IDispatch* object, const wchar_t* name, WORD kind, DISPPARAMS* params, VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT found = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found)) {
        return found;
    }
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, params, result, nullptr, nullptr);
}

HRESULT put_text_property(IDispatch* object, const wchar_t* name, const std::wstring& value) {
    Bstr text(value);
    if (text.get() == nullptr) {
        return E_OUTOFMEMORY;
    }
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = text.get();  // still owned by `text`
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&argument, &named, 1, 1};
    return invoke(object, name, DISPATCH_PROPERTYPUT, &params, nullptr);
}

bool entry_exists(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

fs::path program_executable() {
    try {
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD length =
                GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) {
                return {};
            }
            if (length < buffer.size()) {
                return fs::path(std::wstring(buffer.data(), length));
            }
            // Truncated: the path is longer than MAX_PATH (long-path aware systems).
            if (buffer.size() >= 32768) {
                return {};
            }
            buffer.resize(buffer.size() * 2);
        }
    } catch (...) {
        return {};
    }
}

fs::path _windows_startup_shortcut() {
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring appdata(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appdata.data(), size);
    if (length == 0 || length >= size) {
        return {};
    }
    appdata.resize(length);
    return fs::path(appdata) / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"Startup" /
           L"Morvane.lnk";
}

bool create_shortcut(const fs::path& target, const fs::path& working_dir,
                     const fs::path& shortcut_path) noexcept {
    try {
        ComApartment apartment;
        if (!apartment.usable()) {
            print_com_missing_notice();
            return false;
        }
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(L"WScript.Shell", &clsid))) {
            print_com_missing_notice();
            return false;
        }
        ComRef<IDispatch> shell;
        const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                                 reinterpret_cast<void**>(shell.out()));
        if (created == REGDB_E_CLASSNOTREG) {
            print_com_missing_notice();
            return false;
        }
        if (FAILED(created) || shell.get() == nullptr) {
            return false;
        }

        Bstr path(shortcut_path.wstring());
        if (path.get() == nullptr) {
            return false;
        }
        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_BSTR;
        argument.bstrVal = path.get();  // still owned by `path`
        DISPPARAMS params{&argument, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        if (FAILED(invoke(shell.get(), L"CreateShortcut", DISPATCH_METHOD, &params, &result))) {
            VariantClear(&result);
            return false;
        }
        ComRef<IDispatch> shortcut;
        if (result.vt == VT_DISPATCH && result.pdispVal != nullptr) {
            *shortcut.out() = result.pdispVal;  // takes over the reference
        } else {
            VariantClear(&result);
            return false;
        }

        if (FAILED(put_text_property(shortcut.get(), L"TargetPath", target.wstring())) ||
            FAILED(put_text_property(shortcut.get(), L"WorkingDirectory", working_dir.wstring()))) {
            return false;
        }
        DISPPARAMS no_arguments{nullptr, nullptr, 0, 0};
        return SUCCEEDED(invoke(shortcut.get(), L"Save", DISPATCH_METHOD, &no_arguments, nullptr));
    } catch (...) {
        return false;
    }
}

void _add_to_startup_windows() noexcept {
    try {
        const fs::path shortcut = _windows_startup_shortcut();
        if (shortcut.empty() || entry_exists(shortcut)) {
            return;  // an existing shortcut is left as it is, wherever it points
        }
        const fs::path executable = program_executable();
        if (executable.empty()) {
            return;
        }
        // Saving fails when the folder is missing; it normally exists, but costs nothing to ensure.
        std::error_code ec;
        fs::create_directories(shortcut.parent_path(), ec);
        create_shortcut(executable, executable.parent_path(), shortcut);
    } catch (...) {
    }
}

void _remove_from_startup_windows() noexcept {
    try {
        const fs::path shortcut = _windows_startup_shortcut();
        if (entry_exists(shortcut)) {
            std::error_code ignored;
            fs::remove(shortcut, ignored);
        }
    } catch (...) {
    }
}

}  // namespace morvane
