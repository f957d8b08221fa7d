#pragma once

// The run played by itself, as a person would play it: keys and clicks through the windows of
// the login form and the server list, with a picture of each.

#include "FormDriver.h"
#include "Options.h"

class TPlayedRun {
public:
    explicit TPlayedRun(const Options& O) : FOptions(O) {}

    // Steps 2 to 7, in the login form SetDBParams shows.
    void PlayLoginForm();
    // Steps 4 and 5, in the server list behind the server field's button.
    void PlayServerList();
    // A form still open after a minute is cancelled, so that the played run always ends.
    static formdriver::Watch GiveUp();

private:
    const Options& FOptions;
};
