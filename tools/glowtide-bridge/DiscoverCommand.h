// `glowtide-bridge discover`: lists the bridges on the network.
#pragma once

// argv[1] is "discover"; returns the exit status.
int DiscoverCommand(int argc, char** argv);
