// Asio's and Beast's compiled parts (their non-template functions), once for every program:
// a unit that includes them sees only their declarations (nax_asio), so it no longer
// compiles and optimises its own copy of them.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
