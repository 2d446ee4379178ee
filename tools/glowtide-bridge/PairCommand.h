// `glowtide-bridge pair`: a user name and a client key from the bridge, over
// HTTPS with its certificate pinned, and every setting that takes them.
#pragma once

int PairCommand(int argc, char** argv);
