// The muParser side of NumericExpression, built as the module the library
// loads with the first expression (see NumericParser.h). No exception of the
// parser leaves it: its messages are handed back as text.
#include "NumericParser.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace osgEarth::Symbology::detail;

namespace
{
    double fmodOp(double a, double b)
    {
        return std::fmod(a, b);
    }

    // Reads args[0] unconditionally, so count must be at least 1; the same goes for maxOf().
    double minOf(const double* args, int count)
    {
        double m = args[0];
        for (int i = 1; i < count; ++i)
            m = std::min(m, args[i]);
        return m;
    }

    double maxOf(const double* args, int count)
    {
        double m = args[0];
        for (int i = 1; i < count; ++i)
            m = std::max(m, args[i]);
        return m;
    }

    class MuNumericParser : public NumericParser
    {
    public:
        bool compile(const std::string& text, const std::vector<std::string>& names, double* slots,
                     std::string& message) override
        {
            try
            {
                // Drops muParser's built-in constants and functions, leaving only what is defined
                // below. This has to come first, as ClearFun() would also remove min and max.
                _parser.ClearConst();
                _parser.ClearFun();
                _parser.DefineFun("min", minOf);
                _parser.DefineFun("max", maxOf);
                // Shares the precedence of * and / and groups from the left: 7 % 4 * 2 is 3 * 2 =
                // 6. The result takes the sign of the left operand, so -7 % 3 is -1.
                _parser.DefineOprt("%", fmodOp, mu::prMUL_DIV, mu::oaLEFT);
                // The parser stores each slot's address, not its value, so eval() sees whatever
                // was written there last.
                for (size_t i = 0; i < names.size(); ++i)
                    _parser.DefineVar(names[i], &slots[i]);
                _parser.SetExpr(text);
                // SetExpr() only stores the text; syntax errors surface in Eval(), whose result is
                // discarded here.
                _parser.Eval();
                return true;
            }
            catch (mu::Parser::exception_type& e)
            {
                message = e.GetMsg();
                return false;
            }
        }

        bool eval(double& value, std::string& message) override
        {
            try
            {
                value = _parser.Eval();
                return true;
            }
            catch (mu::Parser::exception_type& e)
            {
                message = e.GetMsg();
                return false;
            }
        }

    private:
        mu::Parser _parser;
    };
}

// C linkage keeps the name unmangled; it must match ZOP_NUMERIC_PARSER_ENTRY. The symbol lookup
// carries no type, hence the assertion below.
extern "C" __attribute__((visibility("default"))) NumericParser* zop_numeric_parser_create()
{
    return new MuNumericParser();
}

static_assert(std::is_same<decltype(&zop_numeric_parser_create), NumericParserFactory>::value,
              "the entry the library looks up has the factory's type");
