#pragma once
// TFirstUse: a part of the window that nothing shows at its first paint (a hidden page, a dialog), made at
// its first use. It is used as a pointer to the part; the first use makes it with the maker given once. The
// part is a child of the window, which deletes it.

#include <functional>
#include <utility>

namespace ui {

template <class T>
class TFirstUse {
public:
    // `make` returns the new part; it may use the part through this handle only after it has returned.
    void SetMaker(std::function<T*()> make) { Make_ = std::move(make); }
    // The part, made now when it was not yet; null once Forget was called.
    T* Get() const {
        if (!Made_ && Make_) {
            const std::function<T*()> make = std::exchange(Make_, nullptr);
            Made_ = make();
        }
        return Made_;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    // The part if it has been made; never makes it.
    T* IfMade() const { return Made_; }
    // The window is going: the part is neither made nor handed out any more.
    void Forget() {
        Make_ = nullptr;
        Made_ = nullptr;
    }

private:
    mutable std::function<T*()> Make_;
    mutable T* Made_ = nullptr;
};

} // namespace ui
