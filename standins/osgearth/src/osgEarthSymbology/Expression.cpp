/*
 * Evaluates numeric and string expressions whose variables are filled in from outside. Both kinds
 * follow the same steps: init() finds the variables in the source, set() stores a value for one,
 * and eval() recomputes if something changed and otherwise returns the cached result. The numeric
 * kind rewrites its source with placeholder names for a separate parser, which reads the values
 * from an array of slots; the string kind joins its pieces in order. A variable carries the index
 * of its slot or piece, so variables fetched before a new init() must not be used after it.
 */
#include <osgEarthSymbology/Expression>
#include <osgEarth/Notify>

#include "NumericParser.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

using namespace osgEarth;
using namespace osgEarth::Symbology;

#define LC "[NumericExpression] "

namespace
{
    // Placeholder names handed to the parser; user names may hold any character.
    std::string slotName(unsigned slot)
    {
        // Slot 0 is _zv0, slot 1 is _zv1. init() must give the parser the same names that
        // rewrite() put into the text.
        return "_zv" + std::to_string(slot);
    }

    // The text after the opening character at `open` up to its closing
    // character; an unclosed one runs to the end. `next` is where reading goes on.
    std::string enclosed(const std::string& s, size_t open, char closing, size_t& next)
    {
        size_t close = s.find(closing, open + 1);
        // For '[abc] + 1' with open at 0, close is 4, the text is 'abc' and next becomes 5.
        next = close == std::string::npos ? s.size() : close + 1;
        return s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }

    // These characters end a bare word. Others, such as '^' or '<', do not, and so become part of
    // the variable's name.
    bool isOperatorChar(char c)
    {
        return c == '(' || c == ')' || c == ',' || c == '%' || c == '*' || c == '/' || c == '+' || c == '-';
    }

    // Text made up of blanks alone gives an empty string, which init() uses to detect an
    // expression with nothing to evaluate.
    std::string trim(const std::string& in)
    {
        const char* ws = " \t\r\n";
        std::string::size_type first = in.find_first_not_of(ws);
        if (first == std::string::npos)
            return std::string();
        std::string::size_type last = in.find_last_not_of(ws);
        return in.substr(first, last - first + 1);
    }

    // Removes blanks outside quotes, as the call text is rebuilt from tokens.
    std::string stripBlanks(const std::string& in)
    {
        std::string out;
        char quote = 0;
        for (char c : in)
        {
            if (quote)
            {
                // Quoted text is copied as it stands, so string arguments keep their blanks.
                out += c;
                if (c == quote)
                    quote = 0;
            }
            else if (c == '\'' || c == '"')
            {
                // Remembering which quote opened the text lets the other kind occur inside it.
                quote = c;
                out += c;
            }
            else if (!std::isspace((unsigned char)c))
            {
                out += c;
            }
        }
        return out;
    }

    /**
     * Rewrites the source into the parser's syntax: every variable becomes a
     * numbered placeholder; numbers, operators and min/max pass unchanged.
     */
    std::string rewrite(const std::string& src, NumericExpression::Variables& vars)
    {
        std::string out;
        const size_t n = src.size();
        size_t i = 0;
        while (i < n)
        {
            char c = src[i];
            if (c == '[')
            {
                // i goes in by value as the opening position and by reference as the place to go
                // on from, so this call also moves past the bracket.
                std::string name = trim(enclosed(src, i, ']', i));
                unsigned slot = (unsigned)vars.size();
                // Each occurrence gets a slot of its own: '[a] + [a]' becomes '_zv0 + _zv1' with
                // two variables named a.
                vars.push_back(NumericExpression::Variable(name, slot));
                out += slotName(slot);
            }
            else if (std::isspace((unsigned char)c) || isOperatorChar(c))
            {
                out += c;
                ++i;
            }
            else if (std::isdigit((unsigned char)c) || c == '.')
            {
                // number, with an optional exponent (1e-3)
                size_t start = i;
                while (i < n && (std::isdigit((unsigned char)src[i]) || src[i] == '.'))
                    ++i;
                if (i < n && (src[i] == 'e' || src[i] == 'E'))
                {
                    // Looks ahead before accepting an exponent: in '1e-3' a digit follows the sign
                    // and i moves past it, while in '2em' the e is left to start a bare word.
                    size_t j = i + 1;
                    if (j < n && (src[j] == '+' || src[j] == '-'))
                        ++j;
                    if (j < n && std::isdigit((unsigned char)src[j]))
                    {
                        i = j;
                        while (i < n && std::isdigit((unsigned char)src[i]))
                            ++i;
                    }
                }
                out += src.substr(start, i - start);
            }
            else
            {
                // bare word, up to the next operator or bracket; quotes group text
                size_t start = i;
                char quote = 0;
                while (i < n)
                {
                    char d = src[i];
                    if (quote)
                    {
                        if (d == quote)
                            quote = 0;
                        ++i;
                        continue;
                    }
                    if (d == '\'' || d == '"')
                    {
                        quote = d;
                        ++i;
                        continue;
                    }
                    if (isOperatorChar(d) || d == '[')
                        break;
                    ++i;
                }
                // Blanks inside a word are kept, so 'road width * 2' has the one variable 'road
                // width'; trimming drops just the blank before the operator.
                std::string word = trim(src.substr(start, i - start));

                size_t look = i;
                while (look < n && std::isspace((unsigned char)src[look]))
                    ++look;
                bool call = look < n && src[look] == '(';

                // Left to the parser as functions. Only the name is copied here and the arguments
                // go through the outer loop, so 'max([a], 3)' becomes 'max(_zv0, 3)'.
                if (word == "min" || word == "max")
                {
                    out += word;
                    continue;
                }

                if (call)
                {
                    // the whole call, up to its matching parenthesis, is one variable
                    int depth = 0;
                    // Nested parentheses are counted: in 'scale(abs(1), 2) * 3' the depth goes 1,
                    // 2, 1, 0 and the scan stops there, leaving ' * 3' to the outer loop.
                    size_t j = look;
                    char q = 0;
                    for (; j < n; ++j)
                    {
                        char d = src[j];
                        if (q)
                        {
                            // Parentheses inside a quoted argument are not counted, so they cannot
                            // end the call early.
                            if (d == q)
                                q = 0;
                            continue;
                        }
                        if (d == '\'' || d == '"')
                        {
                            q = d;
                            continue;
                        }
                        if (d == '(')
                            ++depth;
                        else if (d == ')' && --depth == 0)
                        {
                            ++j;
                            break;
                        }
                    }
                    // Stripping makes the spelling uniform: 'scale( 2 )' and 'scale(2)' give the
                    // same variable name, which is also the text a script engine is asked to run.
                    word = stripBlanks(word + src.substr(look, j - look));
                    i = j;
                }

                unsigned slot = (unsigned)vars.size();
                vars.push_back(NumericExpression::Variable(word, slot));
                out += slotName(slot);
            }
        }
        return out;
    }
}

// Holds a parser together with the slots it was compiled against. The parser is given the address
// of the slot array once, at compile time, so the vector must not be resized afterwards.
struct NumericExpression::Compiled
{
    std::unique_ptr<detail::NumericParser> parser;
    std::vector<double> slots;
    // Set when there is no parser or the text did not compile; eval() then gives 0 without trying.
    bool broken = false;
};

NumericExpression::NumericExpression() : _value(0.0), _dirty(false) { }

NumericExpression::NumericExpression(const Config& conf) : _src(conf.value()), _value(0.0), _dirty(true)
{
    init();
}

NumericExpression::NumericExpression(const std::string& expr) : _src(expr), _value(0.0), _dirty(true)
{
    init();
}

NumericExpression::NumericExpression(double staticValue) : _value(0.0), _dirty(false)
{
    setLiteral(staticValue);
}

NumericExpression::NumericExpression(const NumericExpression& rhs) : _value(0.0), _dirty(true)
{
    *this = rhs;
}

NumericExpression& NumericExpression::operator=(const NumericExpression& rhs)
{
    if (this == &rhs)
        return *this;

    _src = rhs._src;
    _vars.clear();
    _compiled.reset();
    if (rhs._compiled)
    {
        // The copy compiles a parser of its own, since the other one is tied to the other object's
        // slots. The same text gives the same number of slots, so the values can then be carried
        // over one to one.
        init();
        if (_compiled)
            _compiled->slots = rhs._compiled->slots;
    }
    // Restored after init(), which marks the expression dirty; a copy of a clean expression thus
    // returns the cached value without evaluating.
    _value = rhs._value;
    _dirty = rhs._dirty;
    return *this;
}

NumericExpression::~NumericExpression() { }

void NumericExpression::init()
{
    _vars.clear();
    _compiled.reset();
    _dirty = true;

    // Blank text leaves nothing compiled, and eval() gives 0 for it.
    if (trim(_src).empty())
        return;

    std::unique_ptr<Compiled> c(new Compiled());
    std::string rewritten = rewrite(_src, _vars);
    // Sized before compile() receives the address, because growing the vector later could move the
    // slots.
    c->slots.assign(_vars.size(), 0.0);

    // Without the parser module (reported once when loading it) every
    // expression evaluates as one that does not parse.
    detail::NumericParserFactory factory = detail::numericParserFactory();
    if (factory)
        c->parser.reset(factory());
    if (c->parser)
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < c->slots.size(); ++i)
            names.push_back(slotName(i));
        std::string message;
        // parsed now so a broken text is reported once, not on every eval
        if (!c->parser->compile(rewritten, names, c->slots.data(), message))
        {
            c->broken = true;
            OE_WARN << LC << "Cannot evaluate '" << _src << "': " << message << std::endl;
        }
    }
    else
    {
        c->broken = true;
    }

    _compiled = std::move(c);
}

// Bypasses the parser: the value is cached directly and marked clean, so eval() returns it as
// given.
void NumericExpression::setLiteral(double staticValue)
{
    std::ostringstream buf;
    buf << staticValue;
    _src = buf.str();
    _vars.clear();
    _compiled.reset();
    _value = staticValue;
    _dirty = false;
}

void NumericExpression::set(const Variable& var, double value)
{
    // Covers literals and blank text, which have no slots, as well as a variable whose index lies
    // beyond this expression's slots.
    if (!_compiled || var.second >= _compiled->slots.size())
        return;
    double& slot = _compiled->slots[var.second];
    // NaN never equals itself, so a NaN assignment always re-evaluates
    if (!(slot == value))
    {
        slot = value;
        _dirty = true;
    }
}

double NumericExpression::eval() const
{
    if (_dirty)
    {
        // Cleared before evaluating, so a failure is reported once per change of input rather than
        // on each call.
        _dirty = false;
        _value = 0.0;
        if (_compiled && !_compiled->broken)
        {
            std::string message;
            if (!_compiled->parser->eval(_value, message))
            {
                OE_WARN << LC << "Cannot evaluate '" << _src << "': " << message << std::endl;
                _value = 0.0;
            }
        }
        // Callers get 0 in place of NaN, while infinity passes through.
        if (std::isnan(_value))
            _value = 0.0;
    }
    return _value;
}

Config NumericExpression::getConfig() const
{
    return Config("numeric_expression", _src);
}

// Replaces the source outright; the slots start again at 0, so values set earlier have to be set
// anew.
void NumericExpression::mergeConfig(const Config& conf)
{
    _src = conf.value();
    init();
}

//------------------------------------------------------------------------

StringExpression::StringExpression() : _dirty(false) { }

StringExpression::StringExpression(const Config& conf) : _src(conf.value()), _dirty(true), _uriContext(conf.referrer())
{
    init();
}

StringExpression::StringExpression(const std::string& expr) : _src(expr), _dirty(true)
{
    init();
}

StringExpression::StringExpression(const std::string& expr, const URIContext& uriContext)
    : _src(expr), _dirty(true), _uriContext(uriContext)
{
    init();
}

StringExpression::StringExpression(const StringExpression& rhs)
    : _src(rhs._src), _pieces(rhs._pieces), _vars(rhs._vars), _value(rhs._value), _dirty(rhs._dirty),
      _uriContext(rhs._uriContext)
{
}

StringExpression::~StringExpression() { }

void StringExpression::setInfix(const std::string& infix)
{
    _src = infix;
    init();
}

void StringExpression::setLiteral(const std::string& value)
{
    // Quotes are added because bare text would be read as variables if the source were parsed
    // again.
    _src = "\"" + value + "\"";
    _pieces.clear();
    _vars.clear();
    _pieces.push_back(Piece(false, value));
    _value = value;
    _dirty = false;
}

// Splits the source into pieces in output order. For '"ID " + [code]' these are the literal 'ID '
// and an empty piece to be filled, and the one variable is 'code' with index 1.
void StringExpression::init()
{
    _pieces.clear();
    _vars.clear();
    _dirty = true;

    const std::string& s = _src;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n)
    {
        char c = s[i];
        if (c == '"')
        {
            _pieces.push_back(Piece(false, enclosed(s, i, '"', i)));
        }
        else if (c == '+' || c == ' ')
        {
            // Plus signs and blanks between pieces are separators and do not reach the output; a
            // wanted blank has to be inside quotes.
            ++i;
        }
        else
        {
            // a token ends at '+', a blank or a quote, unless inside brackets
            // that opened after its first character
            size_t start = i++;
            // Depth keeps a call in one token, so 'pick(a + b)' is not cut at its blanks or its
            // plus sign.
            int depth = 0;
            while (i < n)
            {
                char d = s[i];
                if (d == '(' || d == '[')
                    ++depth;
                else if ((d == ')' || d == ']') && depth > 0)
                    --depth;
                else if (depth == 0 && (d == '+' || d == ' ' || d == '"'))
                    break;
                ++i;
            }
            std::string token = s.substr(start, i - start);
            if (token.size() >= 2 && token.front() == '[' && token.back() == ']')
                token = token.substr(1, token.size() - 2);
            // The size is taken before the push, so it is the index of the piece added on the next
            // line.
            _vars.push_back(Variable(token, (unsigned)_pieces.size()));
            _pieces.push_back(Piece(true, std::string()));
        }
    }
}

void StringExpression::set(const Variable& var, const std::string& value)
{
    // Refuses literal pieces as well as indexes out of range, so fixed text cannot be overwritten
    // through a variable.
    if (var.second >= _pieces.size() || !_pieces[var.second].first)
        return;
    // Setting the same value again keeps the cached result.
    if (_pieces[var.second].second != value)
    {
        _pieces[var.second].second = value;
        _dirty = true;
    }
}

// A name used several times has one variable per occurrence, so the loop goes on after a match.
void StringExpression::set(const std::string& varName, const std::string& value)
{
    for (const Variable& var : _vars)
        if (var.first == varName)
            set(var, value);
}

// Joins the pieces in source order; a variable that was not set adds nothing. The reference
// returned is to the cached member, whose text changes with later evaluations.
const std::string& StringExpression::eval() const
{
    if (_dirty)
    {
        _value.clear();
        for (const Piece& piece : _pieces)
            _value += piece.second;
        _dirty = false;
    }
    return _value;
}

Config StringExpression::getConfig() const
{
    Config conf("string_expression", _src);
    // The referrer travels with the text so that mergeConfig() or the Config constructor can
    // rebuild the URI context from it.
    conf.setReferrer(_uriContext.referrer());
    return conf;
}

void StringExpression::mergeConfig(const Config& conf)
{
    _src = conf.value();
    _uriContext = URIContext(conf.referrer());
    init();
}
