// The display for a program's whole run: started when the environment names an X display, with the
// toolkit's message boxes shown on it, and stopped at the end of the scope. Without a display the
// program runs headless. The X server's end is a request to end the program, as SIGTERM is (the
// termination watch carries it to the program's window).
#pragma once

class CProgramDisplay {
public:
    CProgramDisplay();
    ~CProgramDisplay();
    CProgramDisplay(const CProgramDisplay&) = delete;
    CProgramDisplay& operator=(const CProgramDisplay&) = delete;

    bool Shown() const { return shown_; }

private:
    bool shown_ = false;
};
