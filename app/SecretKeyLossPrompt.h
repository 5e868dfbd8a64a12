#pragma once

// Lets the user choose, when a password cannot be stored because the key of the password file is
// lost, to set the unreadable file aside and start a new one (a Yes/No question in the window that
// stores the password). Installed once at start-up.
void installSecretKeyLossPrompt();
