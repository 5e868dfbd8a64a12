#pragma once

// Initialises libcurl and GMime once per process. Call from main() (and from test mains) before
// any thread starts; later calls do nothing.
void mailGlobalInit();
