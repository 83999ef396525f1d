/* -*-c++-*- */
// The arithmetic behind NumericExpression lives in a module of its own
// (libzopearthexpr.so, beside the library) that links muParser: muParser and
// the libgomp it needs are loaded with the first numeric expression rather
// than with the library, and most runs make none. Internal to the library
// and the module.
#ifndef OSGEARTHSYMBOLOGY_NUMERIC_PARSER_H
#define OSGEARTHSYMBOLOGY_NUMERIC_PARSER_H 1

#include <string>
#include <vector>

namespace osgEarth
{
    namespace Symbology
    {
        namespace detail
        {
            /**
             * One compiled expression in the parser's syntax: numbers,
             * + - * / % (floating-point remainder), parentheses, min(...),
             * max(...) and the named variables it was compiled with.
             */
            class NumericParser
            {
            public:
                virtual ~NumericParser() { }

                /**
                 * Compiles text with variable names[i] read from slots[i]
                 * (which must outlive the parser) and evaluates it once, so
                 * that a broken text fails here. False, with the parser's
                 * message, when it does not parse.
                 */
                virtual bool compile(const std::string& text, const std::vector<std::string>& names, double* slots,
                                     std::string& message) = 0;

                /** Evaluates with the slots' current values; false, with a message, on failure. */
                virtual bool eval(double& value, std::string& message) = 0;
            };

            /** The module's entry: a new parser, owned by the caller. */
            typedef NumericParser* (*NumericParserFactory)();

            /**
             * The module, loaded on the first call (thread-safe) and kept for
             * the life of the process; NULL when it cannot be loaded, which is
             * reported once.
             */
            NumericParserFactory numericParserFactory();
        }
    }
}

/** The name under which the module exports its NumericParserFactory. */
#define ZOP_NUMERIC_PARSER_ENTRY "zop_numeric_parser_create"

#endif
