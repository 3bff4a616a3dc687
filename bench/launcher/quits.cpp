// orvalin for the start-up benchmark: the program's own start-up on the store beside it, which
// ends as soon as the first page is shown.
#include "launcher/orvalin.h"

int main(int argc, char** argv) {
    return orvalin::RunOrvalin(argc, argv, true);
}
