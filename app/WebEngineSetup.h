#pragma once

// The campaign editor's web engine (Chromium) reads its settings from the environment once, when
// it starts: they are set here, before the application object exists.
namespace WebEngineSetup
{
// Root gets the web view without Chromium's sandbox (Chromium refuses to start for root with it),
// told so on stderr; without the sandbox the engine starts without its zygote.
void prepare();
} // namespace WebEngineSetup
