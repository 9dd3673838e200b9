// Boost.JSON compiled into this program, so that only Boost's headers are needed.
#include <boost/json/src.hpp>
