// nax_appserver: the application server behind its websocket front.
#include "apsserver/program.h"

int main(int argc, char** argv) { return apsserver::RunAppServerProgram(argc, argv); }
