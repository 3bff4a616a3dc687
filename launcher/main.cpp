// Orvalin, the program menu every user runs: it reads the menu store beside its own
// executable and starts the programs of the menu.
#include "launcher/orvalin.h"

int main(int argc, char** argv) {
    return orvalin::RunOrvalin(argc, argv, false);
}
