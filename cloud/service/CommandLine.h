#pragma once

namespace vq::cloud {

// The whole program: `serve` and the admin commands. Returns the exit code.
int runCommandLine(int argc, char** argv);

} // namespace vq::cloud
