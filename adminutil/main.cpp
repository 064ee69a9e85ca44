// nax_adm: the administrators' utility of the records system.
#include "adminutil/admprogram.h"

int main(int argc, char** argv) { return adminutil::RunNaxAdm(argc, argv); }
