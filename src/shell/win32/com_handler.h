#pragma once
// COM objects of our own: IUnknown written once (ComObject), and a WebView2 callback interface
// from a lambda (mingw has no WRL Callback). The interface's IID is passed explicitly: mingw's
// __uuidof does not see WebView2.h's IIDs.
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace onvela::win32 {

template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
};

// IUnknown for an object of one COM interface, whose IID is `iid`: one reference at creation,
// deleted with the last.
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(REFIID iid) : iid_(iid) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  IID iid_;
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class Function>
class Handler;
template <class Interface, class... Args>
class Handler<Interface, std::function<HRESULT(Args...)>> final : public ComObject<Interface> {
 public:
  Handler(REFIID iid, std::function<HRESULT(Args...)> fn)
      : ComObject<Interface>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// A new handler with one reference, which the caller releases once it has passed it on.
template <class Interface, class Fn>
Interface* make_handler(REFIID iid, Fn&& fn) {
  using Function = typename InvokeOf<decltype(&Interface::Invoke)>::Function;
  return new Handler<Interface, Function>(iid, Function(std::forward<Fn>(fn)));
}

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopted) : p_(adopted) {}
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }
  void reset(T* adopted = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = adopted;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace onvela::win32
