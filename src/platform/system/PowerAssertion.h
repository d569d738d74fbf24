#pragma once
// Keeps the display awake while held: org.freedesktop.ScreenSaver Inhibit/UnInhibit on the
// session bus. Without a bus or screen saver service it is a logged no-op. Main thread.
#include <QString>

#include <cstdint>

class PowerAssertion {
public:
    PowerAssertion() = default;
    ~PowerAssertion() { release(); }
    PowerAssertion(const PowerAssertion &) = delete;
    PowerAssertion &operator=(const PowerAssertion &) = delete;

    // Takes the assertion with `reason` (releasing one held before). True when the
    // screen saver service granted it.
    bool hold(const QString &reason);
    void release();
    bool isHeld() const { return m_held; }

private:
    uint32_t m_cookie = 0;
    bool m_held = false;
};
