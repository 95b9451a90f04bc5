/*
 * Starts the cloud service by passing the command line to runCommandLine.
 */
#include "service/CommandLine.h"

int main(int argc, char** argv)
{
    return vq::cloud::runCommandLine(argc, argv);
}
