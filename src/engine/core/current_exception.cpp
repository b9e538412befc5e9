/*
 * Rethrows the exception being handled to learn its type; with none active, `throw;` calls
 * std::terminate.
 */
#include "current_exception.h"

#include <exception>

using namespace Qt::StringLiterals;

QString describe_current_exception()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return u"nieznany wyjątek"_s;
    }
}
