#pragma once
// The window of dialog 196; its rules are CAppSelectDlg's
// (sync/profiles/AppInstall.h).

#include "sync/profiles/AppInstall.h"

class QtAppSelectPrompter : public AppSelectPrompter {
public:
    int Run(CAppSelectDlg& dialog) override;
};

// The one the program registers as the screen's (appSelectPrompters()).
AppSelectPrompter& qtAppSelectPrompter();
