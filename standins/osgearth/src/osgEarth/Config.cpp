#include <osgEarth/Config>
#include <osgEarth/FileUtils>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace osgEarth
{
    Config::Config(const Config& rhs)
        : _key(rhs._key),
          _defaultValue(rhs._defaultValue),
          _children(rhs._children),
          _referrer(rhs._referrer),
          _refMap(rhs._refMap)
    {
    }

    Config& Config::operator = (const Config& rhs)
    {
        if (this != &rhs)
        {
            _key = rhs._key;
            _defaultValue = rhs._defaultValue;
            _children = rhs._children;
            _referrer = rhs._referrer;
            _refMap = rhs._refMap;
        }
        return *this;
    }

    Config::~Config() { }

    void Config::setReferrer(const std::string& value)
    {
        _referrer = value;
        for (Config& c : _children)
            c.setReferrer(getFullPath(value, c.referrer()));
    }

    void Config::inheritReferrer(const std::string& value)
    {
        if (_referrer.empty() || !isRelativePath(value))
        {
            setReferrer(value);
        }
        else if (!value.empty())
        {
            // Plain concatenation, as the path helper of the original does.
            const char last = _referrer[_referrer.size() - 1];
            setReferrer(last == '/' || last == '\\' ? _referrer + value : _referrer + "/" + value);
        }
    }

    const ConfigSet Config::children(const std::string& key) const
    {
        ConfigSet r;
        for (const Config& c : _children)
            if (c.key() == key)
                r.push_back(c);
        return r;
    }

    bool Config::hasChild(const std::string& key) const
    {
        return child_ptr(key) != 0L;
    }

    void Config::remove(const std::string& key)
    {
        for (ConfigSet::iterator i = _children.begin(); i != _children.end(); )
        {
            if (i->key() == key) i = _children.erase(i);
            else ++i;
        }
    }

    Config Config::child(const std::string& key) const
    {
        const Config* c = child_ptr(key);
        if (c)
            return *c;
        Config empty;
        empty.setReferrer(_referrer);
        return empty;
    }

    const Config* Config::child_ptr(const std::string& key) const
    {
        for (const Config& c : _children)
            if (c.key() == key)
                return &c;
        return 0L;
    }

    Config* Config::mutable_child(const std::string& key)
    {
        for (Config& c : _children)
            if (c.key() == key)
                return &c;
        return 0L;
    }

    void Config::merge(const Config& rhs)
    {
        for (const Config& c : rhs._children)
            remove(c.key());
        for (const Config& c : rhs._children)
            add(c);
    }

    Config* Config::find(const std::string& key, bool checkThis)
    {
        return const_cast<Config*>(static_cast<const Config*>(this)->find(key, checkThis));
    }

    const Config* Config::find(const std::string& key, bool checkThis) const
    {
        if (checkThis && key == _key)
            return this;
        for (const Config& c : _children)
            if (c.key() == key)
                return &c;
        for (const Config& c : _children)
        {
            const Config* r = c.find(key, false);
            if (r)
                return r;
        }
        return 0L;
    }

    void Config::add(const Config& conf)
    {
        _children.push_back(conf);
        _children.back().inheritReferrer(_referrer);
    }

    void Config::add(const std::string& key, const Config& conf)
    {
        Config temp = conf;
        temp.key() = key;
        add(temp);
    }

    void Config::add(const ConfigSet& set)
    {
        for (const Config& c : set)
            add(c);
    }

    const std::string Config::value(const std::string& key) const
    {
        const Config* c = child_ptr(key);
        std::string r = c ? trim(c->value()) : std::string();
        if (r.empty() && _key == key)
            r = _defaultValue;
        return r;
    }

    //------------------------------------------------------------------------
    // JSON form: a tree with children is an object of its children (children
    // sharing a key become an array, in order); a tree without children is
    // its value as a string.

    namespace
    {
        void writeString(std::string& out, const std::string& s)
        {
            out.push_back('"');
            for (unsigned char c : s)
            {
                switch (c)
                {
                case '"':  out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                        out += buf;
                    }
                    else out.push_back(static_cast<char>(c));
                }
            }
            out.push_back('"');
        }

        void newline(std::string& out, bool pretty, int depth)
        {
            if (!pretty) return;
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
        }

        void writeBody(std::string& out, const Config& conf, bool pretty, int depth)
        {
            if (conf.children().empty())
            {
                writeString(out, conf.value());
                return;
            }

            // Keys in order of first appearance.
            std::vector<std::string> keys;
            for (const Config& c : conf.children())
                if (std::find(keys.begin(), keys.end(), c.key()) == keys.end())
                    keys.push_back(c.key());

            out.push_back('{');
            bool first = true;
            for (const std::string& key : keys)
            {
                if (!first) out.push_back(',');
                first = false;
                newline(out, pretty, depth + 1);
                writeString(out, key);
                out += pretty ? ": " : ":";
                const ConfigSet same = conf.children(key);
                if (same.size() == 1)
                {
                    writeBody(out, same.front(), pretty, depth + 1);
                }
                else
                {
                    out.push_back('[');
                    bool firstElement = true;
                    for (const Config& c : same)
                    {
                        if (!firstElement) out.push_back(',');
                        firstElement = false;
                        newline(out, pretty, depth + 2);
                        writeBody(out, c, pretty, depth + 2);
                    }
                    newline(out, pretty, depth + 1);
                    out.push_back(']');
                }
            }
            newline(out, pretty, depth);
            out.push_back('}');
        }

        struct JsonReader
        {
            const std::string& s;
            std::size_t i;

            explicit JsonReader(const std::string& text) : s(text), i(0) { }

            void ws() { while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i; }

            bool literal(const char* word)
            {
                std::size_t n = std::char_traits<char>::length(word);
                if (s.compare(i, n, word) != 0) return false;
                i += n;
                return true;
            }

            static void appendUtf8(std::string& out, unsigned cp)
            {
                if (cp < 0x80) out.push_back(static_cast<char>(cp));
                else if (cp < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
                else {
                    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                }
            }

            bool string(std::string& out)
            {
                if (i >= s.size() || s[i] != '"') return false;
                ++i;
                while (i < s.size() && s[i] != '"')
                {
                    char c = s[i++];
                    if (c != '\\') { out.push_back(c); continue; }
                    if (i >= s.size()) return false;
                    char e = s[i++];
                    switch (e)
                    {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'u': {
                        if (i + 4 > s.size()) return false;
                        unsigned cp = 0;
                        for (int k = 0; k < 4; ++k) {
                            char h = s[i++];
                            cp <<= 4;
                            if (h >= '0' && h <= '9') cp |= unsigned(h - '0');
                            else if (h >= 'a' && h <= 'f') cp |= unsigned(h - 'a' + 10);
                            else if (h >= 'A' && h <= 'F') cp |= unsigned(h - 'A' + 10);
                            else return false;
                        }
                        appendUtf8(out, cp);
                        break;
                    }
                    default: return false;
                    }
                }
                if (i >= s.size()) return false;
                ++i;
                return true;
            }

            // Reads one value into conf (whose key the caller set).
            bool value(Config& conf, int depth)
            {
                if (depth > 512) return false;
                ws();
                if (i >= s.size()) return false;
                char c = s[i];
                if (c == '{')
                {
                    ++i; ws();
                    if (i < s.size() && s[i] == '}') { ++i; return true; }
                    for (;;)
                    {
                        ws();
                        std::string key;
                        if (!string(key)) return false;
                        ws();
                        if (i >= s.size() || s[i] != ':') return false;
                        ++i; ws();
                        if (i < s.size() && s[i] == '[')
                        {
                            ++i; ws();
                            if (i < s.size() && s[i] == ']') ++i;
                            else for (;;)
                            {
                                Config child(key);
                                if (!value(child, depth + 1)) return false;
                                conf.add(child);
                                ws();
                                if (i < s.size() && s[i] == ',') { ++i; continue; }
                                if (i < s.size() && s[i] == ']') { ++i; break; }
                                return false;
                            }
                        }
                        else
                        {
                            Config child(key);
                            if (!value(child, depth + 1)) return false;
                            conf.add(child);
                        }
                        ws();
                        if (i < s.size() && s[i] == ',') { ++i; continue; }
                        if (i < s.size() && s[i] == '}') { ++i; return true; }
                        return false;
                    }
                }
                if (c == '"') return string(conf.value());
                if (literal("true")) { conf.value() = "true"; return true; }
                if (literal("false")) { conf.value() = "false"; return true; }
                if (literal("null")) { conf.value().clear(); return true; }
                std::size_t start = i;
                while (i < s.size() && (::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' ||
                                        s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
                    ++i;
                if (i == start) return false;
                conf.value() = s.substr(start, i - start);
                return true;
            }
        };
    }

    std::string Config::toJSON(bool pretty) const
    {
        std::string out;
        writeBody(out, *this, pretty, 0);
        return out;
    }

    bool Config::fromJSON(const std::string& json)
    {
        Config temp(_key);
        temp.setReferrer(_referrer);
        JsonReader reader(json);
        if (!reader.value(temp, 0))
            return false;
        reader.ws();
        if (reader.i != json.size())
            return false;
        _defaultValue = temp._defaultValue;
        _children = temp._children;
        return true;
    }
}
