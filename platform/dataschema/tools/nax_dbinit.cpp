// nax_dbinit [database-file]: creates or checks the main database (see dataschema/dbinit.h).
#include <iostream>

#include "dataschema/dbinit.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: nax_dbinit [database-file]\n";
    return 1;
  }
  std::string path;
  try {
    path = argc == 2 ? argv[1] : dataschema::DefaultDatabasePath();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return dataschema::InitializeDatabase(path, std::cout, std::cerr);
}
