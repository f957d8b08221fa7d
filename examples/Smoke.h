#pragma once

class TMainForm;

// The headless check: presses "Connect..." and "Browse...", sees the login form and the server
// list come up, closes each with Cancel and says what it saw. True when both came up.
bool RunSmoke(TMainForm* Form);
