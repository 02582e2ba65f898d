/*
 * Turns a format text and its arguments into a Predicate by recursive descent with one token of
 * lookahead. advance() reads the next token into m_token; a grammar method starts with its first
 * token already there and, on success, leaves the token that follows it. The calls run from
 * parseOr() through parseAnd() and parseNot() to parseComparison() and parseExpression(), which is
 * what gives NOT, AND and OR their precedence. A failure travels up as false or nullopt, while its
 * description waits in m_error for parse() to return.
 */
#include "core/model/PredicateParser.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/model/ValueComparison.h"

#include <QStringList>

#include <limits>

namespace kelvara {

namespace {

// Which of text and value is filled depends on the type. Punctuation and the AND, OR and NOT signs
// carry neither, so their type alone has to be tested.
struct Token
{
    enum class Type {
        end,
        leftParen,
        rightParen,
        leftBrace,
        rightBrace,
        comma,
        comparison, // text: the operator, normalised ("==", "<=", "CONTAINS" ...)
        modifier,   // text: the letters between the brackets
        andOp,
        orOp,
        notOp,
        string,     // value: the text
        number,     // value: qint64 or double
        word,       // text: a key or a keyword
        // Keeps apart a key that is spelled like a keyword: #nil is the key "nil", while nil is
        // the constant.
        escapedWord, // text: a key written with a leading '#', never a keyword
        argument,   // text: the conversion ("@", "K", "d", "f" ...)
    };
    Type type = Type::end;
    QString text;
    QVariant value;
    // Index of the token's first character in the format, counted from 0 in UTF-16 units; error
    // messages quote it.
    qsizetype position = 0;
};

// One side of a comparison.
struct Expression
{
    // Decides which of the other two fields counts. A false flag with an invalid constant is the
    // value nil, not a missing expression.
    bool isKey = false;
    QString key;
    QVariant constant;
};

// The parser descends recursively, one level for each "(", NOT and "{", so
// the depth of nesting is capped to keep a hostile format (a stored
// predicate comes from other devices) from exhausting the stack.
constexpr int kMaxNesting = 128;

// Serves one parse only: the position, the next argument and the error are never reset. It keeps
// references to the format and the arguments, so both must outlive it.
class Parser
{
public:
    Parser(const QString &format, const QVariantList &arguments)
        : m_format(format)
        , m_arguments(arguments)
    {
    }

    Result<Predicate> parse()
    {
        // The grammar methods expect their first token in m_token, so it has to be read before
        // parseOr(). Dereferencing m_error is valid on these paths because each false or nullopt
        // comes after a call of fail().
        if (!advance())
            return *m_error;
        std::optional<Predicate> predicate = parseOr();
        if (!predicate)
            return *m_error;
        // parseOr() stops at the first token it cannot use. Without this test "a == 1 b == 2"
        // would be accepted as its first comparison alone.
        if (m_token.type != Token::Type::end)
            return fail(PredicateError::syntax, QStringLiteral("unexpected text after the predicate"));
        return *predicate;
    }

private:
    // ----- errors

    Error fail(PredicateError code, const QString &what, std::optional<qsizetype> position = std::nullopt)
    {
        // Without an explicit position the current token is blamed. Checks made after the parser
        // has moved on pass the position they saved earlier.
        const qsizetype at = position.value_or(m_token.position);
        Error error = Error::make(QStringLiteral("Predicate"), code,
                                  QStringLiteral("Unable to parse the format \"%1\": %2 at position %3")
                                      .arg(m_format, what)
                                      .arg(at));
        // The first error is kept, as it lies nearest to the cause; a later one would not replace
        // it.
        if (!m_error)
            m_error = error;
        return error;
    }

    // ----- tokens

    QChar peekChar(qsizetype offset = 0) const
    {
        // Beyond the end this gives a null character, which matches no operator, digit or letter,
        // so advance() can look one character ahead without a bounds test.
        const qsizetype index = m_position + offset;
        return index < m_format.size() ? m_format[index] : QChar();
    }

    static bool isWordStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$'; }
    // A dot continues a word but cannot start one, so "a.b" is a single key while ".5" is a
    // number.
    static bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'.'; }

    // Reads the next token into m_token; false (with m_error) on bad text.
    bool advance()
    {
        while (m_position < m_format.size() && m_format[m_position].isSpace())
            ++m_position;
        Token token;
        // Taken before a reader moves m_position, so it marks the token's start, not its end.
        token.position = m_position;
        // The end is an ordinary token and no error here. Whether the format may stop at this
        // point is for the grammar methods to decide, and further calls give the end again.
        if (m_position >= m_format.size()) {
            m_token = token;
            return true;
        }
        const QChar c = m_format[m_position];
        const QChar next = peekChar(1);
        // Consumes the characters and publishes the token in one step. It returns true so that
        // each case of the switch can return its result directly.
        const auto take = [&](Token::Type type, qsizetype length, const QString &text = {}) {
            token.type = type;
            token.text = text;
            m_position += length;
            m_token = token;
            return true;
        };
        // Two-character operators are tried before their first character alone, or "<=" would
        // split into "<" and "=". Alternative spellings become one text: "=" is "==", "=<" is
        // "<=", "=>" is ">=" and "<>" is "!=". parseComparison() therefore has to know only one
        // form of each.
        switch (c.unicode()) {
        case u'(':
            return take(Token::Type::leftParen, 1);
        case u')':
            return take(Token::Type::rightParen, 1);
        case u'{':
            return take(Token::Type::leftBrace, 1);
        case u'}':
            return take(Token::Type::rightBrace, 1);
        case u',':
            return take(Token::Type::comma, 1);
        case u'=':
            if (next == u'=')
                return take(Token::Type::comparison, 2, QStringLiteral("=="));
            if (next == u'<')
                return take(Token::Type::comparison, 2, QStringLiteral("<="));
            if (next == u'>')
                return take(Token::Type::comparison, 2, QStringLiteral(">="));
            return take(Token::Type::comparison, 1, QStringLiteral("=="));
        case u'!':
            if (next == u'=')
                return take(Token::Type::comparison, 2, QStringLiteral("!="));
            return take(Token::Type::notOp, 1);
        case u'<':
            if (next == u'=')
                return take(Token::Type::comparison, 2, QStringLiteral("<="));
            if (next == u'>')
                return take(Token::Type::comparison, 2, QStringLiteral("!="));
            return take(Token::Type::comparison, 1, QStringLiteral("<"));
        case u'>':
            if (next == u'=')
                return take(Token::Type::comparison, 2, QStringLiteral(">="));
            return take(Token::Type::comparison, 1, QStringLiteral(">"));
        case u'&':
            if (next == u'&')
                return take(Token::Type::andOp, 2);
            // A single "&", like a single "|", leaves the switch and ends as an unexpected
            // character below.
            break;
        case u'|':
            if (next == u'|')
                return take(Token::Type::orOp, 2);
            break;
        case u'[':
            return readModifier(token);
        case u'\'':
        case u'"':
            return readString(token, c);
        case u'%':
            return readArgument(token);
        case u'#':
            if (isWordStart(next)) {
                // The '#' is stepped over first, so it is not part of the key. classifyWord() is
                // not called, which is what keeps "#and" from becoming an operator.
                ++m_position;
                readWord(token);
                token.type = Token::Type::escapedWord;
                m_token = token;
                return true;
            }
            break;
        default:
            break;
        }
        // A sign or dot starts a number only when a digit or a dot follows, as in -5, +.5 or .5.
        // In "-x" the minus is an unexpected character, since the language has no arithmetic.
        if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && (next.isDigit() || next == u'.')))
            return readNumber(token);
        if (isWordStart(c)) {
            readWord(token);
            classifyWord(token);
            m_token = token;
            return true;
        }
        // The token is published before fail(), which takes the position from m_token and would
        // otherwise name the previous token.
        m_token = token;
        fail(PredicateError::syntax, QStringLiteral("unexpected character '%1'").arg(c));
        return false;
    }

    void readWord(Token &token)
    {
        const qsizetype start = m_position;
        while (m_position < m_format.size() && isWordPart(m_format[m_position]))
            ++m_position;
        token.type = Token::Type::word;
        token.text = m_format.mid(start, m_position - start);
    }

    // Recognises the words that act as operators, in upper or lower case. Words for constants,
    // such as TRUE and NIL, stay plain words because only parseExpression() knows what they mean.
    // LIKE, MATCHES and BETWEEN count as operators here, so that parseComparison() can report them
    // as unsupported instead of as broken syntax.
    static void classifyWord(Token &token)
    {
        const QString upper = token.text.toUpper();
        if (upper == u"AND") {
            token.type = Token::Type::andOp;
        } else if (upper == u"OR") {
            token.type = Token::Type::orOp;
        } else if (upper == u"NOT") {
            token.type = Token::Type::notOp;
        } else if (upper == u"CONTAINS" || upper == u"BEGINSWITH" || upper == u"ENDSWITH" || upper == u"IN"
                   || upper == u"LIKE" || upper == u"MATCHES" || upper == u"BETWEEN") {
            token.type = Token::Type::comparison;
            token.text = upper;
        }
    }

    // Accepts the letters c and d in either order, also repeated. "[]" passes as well and sets no
    // option, while a space or a capital letter between the brackets is an error.
    bool readModifier(Token &token)
    {
        const qsizetype close = m_format.indexOf(u']', m_position);
        if (close < 0) {
            m_token = token;
            fail(PredicateError::syntax, QStringLiteral("a modifier without its closing ']'"));
            return false;
        }
        const QString letters = m_format.mid(m_position + 1, close - m_position - 1);
        for (const QChar letter : letters) {
            if (letter != u'c' && letter != u'd') {
                m_token = token;
                fail(PredicateError::syntax, QStringLiteral("unknown modifier '[%1]'").arg(letters));
                return false;
            }
        }
        token.type = Token::Type::modifier;
        token.text = letters;
        m_position = close + 1;
        m_token = token;
        return true;
    }

    // Reads up to the same kind of quote that opened the text, so the other kind needs no escape
    // inside. Conversions are not looked for here: "%@" in quotes is plain text and uses up no
    // argument.
    bool readString(Token &token, QChar quote)
    {
        QString text;
        qsizetype i = m_position + 1;
        for (; i < m_format.size(); ++i) {
            const QChar c = m_format[i];
            if (c == quote)
                break;
            // The escaped character is taken along at once, so an escaped quote does not end the
            // text. A backslash as the very last character has nothing to escape and leads to the
            // error about the missing quote.
            if (c == u'\\' && i + 1 < m_format.size()) {
                const QChar escaped = m_format[++i];
                switch (escaped.unicode()) {
                case u'n':
                    text += u'\n';
                    break;
                case u't':
                    text += u'\t';
                    break;
                case u'r':
                    text += u'\r';
                    break;
                // Covers the escaped quote and backslash, and leaves other escaped characters as
                // themselves: \q is q.
                default:
                    text += escaped;
                    break;
                }
                continue;
            }
            // "50%%" gives 50%, and so does "50%", since a lone percent sign is copied.
            if (c == u'%' && i + 1 < m_format.size() && m_format[i + 1] == u'%')
                ++i; // "%%" is one percent sign, as in the other formats
            text += c;
        }
        // The loop ran to the end without meeting the closing quote.
        if (i >= m_format.size()) {
            m_token = token;
            fail(PredicateError::syntax, QStringLiteral("a quoted text without its closing quote"));
            return false;
        }
        token.type = Token::Type::string;
        token.value = text;
        m_position = i + 1;
        m_token = token;
        return true;
    }

    // Scans sign, digits, fraction and exponent by hand to find where the number ends, then lets
    // Qt convert that piece. A fraction or an exponent makes it a double, so 5 is a qint64 and 5.0
    // is not.
    bool readNumber(Token &token)
    {
        qsizetype i = m_position;
        if (m_format[i] == u'-' || m_format[i] == u'+')
            ++i;
        bool isInteger = true;
        while (i < m_format.size() && m_format[i].isDigit())
            ++i;
        if (i < m_format.size() && m_format[i] == u'.') {
            isInteger = false;
            ++i;
            while (i < m_format.size() && m_format[i].isDigit())
                ++i;
        }
        // The exponent is taken only if a digit follows it. In "1e5" it is, giving 100000; in "1e"
        // the scan stops after the 1, and the e left over is refused below.
        if (i < m_format.size() && (m_format[i] == u'e' || m_format[i] == u'E')) {
            qsizetype j = i + 1;
            if (j < m_format.size() && (m_format[j] == u'-' || m_format[j] == u'+'))
                ++j;
            if (j < m_format.size() && m_format[j].isDigit()) {
                isInteger = false;
                i = j;
                while (i < m_format.size() && m_format[i].isDigit())
                    ++i;
            }
        }
        const QString text = m_format.mid(m_position, i - m_position);
        bool ok = false;
        if (isInteger) {
            const qint64 integer = text.toLongLong(&ok);
            if (ok)
                token.value = QVariant::fromValue(integer);
        }
        // Also reached by an integer too large for 64 bits: 9223372036854775808 is one above the
        // limit and becomes a double, with a double's precision.
        if (!ok) {
            const double real = text.toDouble(&ok);
            if (!ok) {
                m_token = token;
                fail(PredicateError::syntax, QStringLiteral("a malformed number '%1'").arg(text));
                return false;
            }
            token.value = real;
        }
        // A letter directly behind the digits is an error, or "12abc" would be read as the number
        // 12 followed by a key.
        if (i < m_format.size() && isWordStart(m_format[i])) {
            m_token = token;
            fail(PredicateError::syntax, QStringLiteral("a malformed number"));
            return false;
        }
        token.type = Token::Type::number;
        m_position = i;
        m_token = token;
        return true;
    }

    // Only recognises the conversion; its argument is fetched later by takeArgument(), when the
    // token is used as an operand. None of the conversions listed is the beginning of another, so
    // their order is free now. A new one that begins with an existing one would have to stand
    // before it.
    bool readArgument(Token &token)
    {
        static const QStringList conversions = {QStringLiteral("@"),  QStringLiteral("K"),   QStringLiteral("lld"),
                                                QStringLiteral("llu"), QStringLiteral("ld"), QStringLiteral("li"),
                                                QStringLiteral("lu"), QStringLiteral("lf"),  QStringLiteral("d"),
                                                QStringLiteral("i"),  QStringLiteral("u"),   QStringLiteral("f")};
        const QStringView rest = QStringView(m_format).mid(m_position + 1);
        for (const QString &conversion : conversions) {
            if (rest.startsWith(conversion)) {
                token.type = Token::Type::argument;
                token.text = conversion;
                m_position += 1 + conversion.size();
                m_token = token;
                return true;
            }
        }
        m_token = token;
        if (rest.startsWith(u'%'))
            fail(PredicateError::syntax, QStringLiteral("a percent sign outside a quoted text"));
        else
            fail(PredicateError::syntax, QStringLiteral("an unknown format conversion"));
        return false;
    }

    // ----- grammar

    // One level of nesting for as long as it lives; tooDeep() (with the
    // syntax error) beyond kMaxNesting.
    class NestingLevel
    {
    public:
        // Counting in the constructor and destructor keeps m_depth right on every way out of a
        // method, the early error returns included. A copy would count down twice, hence no
        // copying.
        explicit NestingLevel(Parser &parser) : m_parser(parser) { ++m_parser.m_depth; }
        ~NestingLevel() { --m_parser.m_depth; }
        Q_DISABLE_COPY_MOVE(NestingLevel)

        bool tooDeep() const
        {
            // The level that reaches kMaxNesting is still allowed; the one after it fails.
            if (m_parser.m_depth <= kMaxNesting)
                return false;
            m_parser.fail(PredicateError::syntax, QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting));
            return true;
        }

    private:
        Parser &m_parser;
    };

    // The outermost rule, also entered again for the inside of parentheses. After OR the loop must
    // find another member, so "a == 1 OR" fails with the error for a format that ends too soon.
    std::optional<Predicate> parseOr()
    {
        QList<Predicate> members;
        for (;;) {
            std::optional<Predicate> member = parseAnd();
            if (!member)
                return std::nullopt;
            members.append(*member);
            if (m_token.type != Token::Type::orOp)
                break;
            if (!advance())
                return std::nullopt;
        }
        // A single member is returned as it is, without an OR around it. Members of one chain lie
        // side by side: "a == 1 OR b == 2 OR c == 3" is one node with three members, while
        // parentheses keep an inner OR as a node of its own.
        return members.size() == 1 ? members.constFirst() : Predicate::orPredicate(members);
    }

    // Lies below parseOr(), so AND binds tighter: "a == 1 OR b == 2 AND c == 3" becomes an OR of
    // the first comparison and an AND of the other two.
    std::optional<Predicate> parseAnd()
    {
        QList<Predicate> members;
        for (;;) {
            std::optional<Predicate> member = parseNot();
            if (!member)
                return std::nullopt;
            members.append(*member);
            if (m_token.type != Token::Type::andOp)
                break;
            if (!advance())
                return std::nullopt;
        }
        return members.size() == 1 ? members.constFirst() : Predicate::andPredicate(members);
    }

    std::optional<Predicate> parseNot()
    {
        // A level is opened on every call, also for a plain comparison. A comparison in 127 pairs
        // of parentheses therefore reaches level 128 and passes, and one more pair fails. It must
        // come before the recursion below to limit it.
        const NestingLevel level(*this);
        if (level.tooDeep())
            return std::nullopt;
        if (m_token.type == Token::Type::notOp) {
            if (!advance())
                return std::nullopt;
            // NOT takes only the next unit: "NOT a == 1 AND b == 2" negates the first comparison
            // alone. Calling itself here allows NOT NOT, which gives two nested nodes.
            std::optional<Predicate> inner = parseNot();
            if (!inner)
                return std::nullopt;
            return Predicate::notPredicate(*inner);
        }
        // Parentheses enclose a whole predicate, never a single operand. "(a) == 1" fails at the
        // ")", where a comparison operator is expected.
        if (m_token.type == Token::Type::leftParen) {
            if (!advance())
                return std::nullopt;
            std::optional<Predicate> inner = parseOr();
            if (!inner)
                return std::nullopt;
            if (m_token.type != Token::Type::rightParen) {
                fail(PredicateError::syntax, QStringLiteral("expected ')'"));
                return std::nullopt;
            }
            if (!advance())
                return std::nullopt;
            return inner;
        }
        // These two words are complete predicates and have to be caught before parseComparison(),
        // which refuses them as operands. Escaped with '#' they have another token type and stay
        // keys.
        if (m_token.type == Token::Type::word) {
            const QString upper = m_token.text.toUpper();
            if (upper == u"TRUEPREDICATE" || upper == u"FALSEPREDICATE") {
                if (!advance())
                    return std::nullopt;
                return upper == u"TRUEPREDICATE" ? Predicate::truePredicate() : Predicate::falsePredicate();
            }
        }
        return parseComparison();
    }

    std::optional<Predicate> parseComparison()
    {
        // Saved because errors about the comparison as a whole are found only after both sides are
        // read, when m_token already stands behind them.
        const qsizetype start = m_token.position;
        std::optional<Expression> left = parseExpression();
        if (!left)
            return std::nullopt;
        if (m_token.type != Token::Type::comparison) {
            fail(PredicateError::syntax, QStringLiteral("expected a comparison operator"));
            return std::nullopt;
        }
        // Text and position are copied before advance() overwrites m_token.
        const QString opText = m_token.text;
        const qsizetype opPosition = m_token.position;
        if (!advance())
            return std::nullopt;
        Predicate::Options options;
        // A modifier is accepted after any operator and kept in the predicate, though it has an
        // effect only on comparisons of texts.
        if (m_token.type == Token::Type::modifier) {
            options.caseInsensitive = m_token.text.contains(u'c');
            options.diacriticInsensitive = m_token.text.contains(u'd');
            if (!advance())
                return std::nullopt;
        }
        std::optional<Expression> right = parseExpression();
        if (!right)
            return std::nullopt;

        using Op = Predicate::Operator;
        std::optional<Op> op;
        if (opText == u"==")
            op = Op::equal;
        else if (opText == u"!=")
            op = Op::notEqual;
        else if (opText == u"<")
            op = Op::less;
        else if (opText == u"<=")
            op = Op::lessOrEqual;
        else if (opText == u">")
            op = Op::greater;
        else if (opText == u">=")
            op = Op::greaterOrEqual;
        else if (opText == u"CONTAINS")
            op = Op::contains;
        else if (opText == u"BEGINSWITH")
            op = Op::beginsWith;
        else if (opText == u"ENDSWITH")
            op = Op::endsWith;
        else if (opText == u"IN")
            op = Op::in;
        // LIKE, MATCHES and BETWEEN end here. The right side has been read by then, so "a BETWEEN
        // {1, 2}" gives this error, while a mistake inside the braces would be reported first.
        if (!op) {
            fail(PredicateError::unsupported, QStringLiteral("the operator %1 is not supported").arg(opText),
                 opPosition);
            return std::nullopt;
        }

        // A comparison node has room for one key and one constant, so exactly one side has to be a
        // key.
        if (left->isKey && right->isKey) {
            fail(PredicateError::unsupported, QStringLiteral("a comparison of two keys is not supported"), start);
            return std::nullopt;
        }
        if (!left->isKey && !right->isKey) {
            fail(PredicateError::unsupported, QStringLiteral("a comparison without a key is not supported"), start);
            return std::nullopt;
        }
        if (!left->isKey) {
            // "5 < x" is "x > 5"; the string tests and IN do not turn around.
            switch (*op) {
            case Op::equal:
            case Op::notEqual:
                break;
            case Op::less:
                op = Op::greater;
                break;
            case Op::lessOrEqual:
                op = Op::greaterOrEqual;
                break;
            case Op::greater:
                op = Op::less;
                break;
            case Op::greaterOrEqual:
                op = Op::lessOrEqual;
                break;
            case Op::contains:
            case Op::beginsWith:
            case Op::endsWith:
            case Op::in:
                fail(PredicateError::unsupported,
                     QStringLiteral("a constant on the left of %1 is not supported").arg(opText), start);
                return std::nullopt;
            }
            // The operator has been mirrored above, so the sides can change places: "5 <= amount"
            // becomes "amount >= 5". From here on left is the key and right the constant.
            std::swap(left, right);
        }
        // Stricter than Predicate::compare(), which treats a single value as a list of one. nil is
        // let through and gives a condition that matches no record.
        if (*op == Op::in && !isNilValue(right->constant) && variantKind(right->constant) != VariantKind::List) {
            fail(PredicateError::badArgument, QStringLiteral("IN needs a list on its right"), opPosition);
            return std::nullopt;
        }
        return Predicate::compare(left->key, *op, right->constant, options);
    }

    // Reads one operand, a key or a constant, and steps past it. Words are compared with the
    // keywords in upper case, but a key keeps the spelling it has in the format.
    std::optional<Expression> parseExpression()
    {
        const Token token = m_token;
        Expression expression;
        switch (token.type) {
        case Token::Type::string:
        case Token::Type::number:
            expression.constant = token.value;
            break;
        case Token::Type::escapedWord:
            expression.isKey = true;
            expression.key = token.text;
            break;
        case Token::Type::word: {
            const QString upper = token.text.toUpper();
            if (upper == u"TRUE" || upper == u"YES") {
                expression.constant = true;
            } else if (upper == u"FALSE" || upper == u"NO") {
                expression.constant = false;
            } else if (upper == u"NIL" || upper == u"NULL") {
                expression.constant = QVariant();
            } else if (upper == u"SELF") {
                expression.isKey = true;
                // The key is always stored in capitals, however it was written, so the rest of the
                // predicate layer can look for one spelling.
                expression.key = QStringLiteral("SELF");
            } else if (upper == u"ANY" || upper == u"ALL" || upper == u"NONE" || upper == u"SOME"
                       || upper == u"SUBQUERY" || upper == u"FUNCTION" || upper == u"TRUEPREDICATE"
                       || upper == u"FALSEPREDICATE") {
                // Taking these words as keys would turn an unsupported form into a comparison that
                // merely looks valid. A key with such a name can be given as #any or through %K.
                fail(PredicateError::unsupported, QStringLiteral("%1 is not supported here").arg(token.text));
                return std::nullopt;
            } else {
                expression.isKey = true;
                expression.key = token.text;
            }
            break;
        }
        case Token::Type::argument: {
            std::optional<Expression> argument = takeArgument(token);
            if (!argument)
                return std::nullopt;
            expression = *argument;
            break;
        }
        case Token::Type::leftBrace:
            // Returns directly because parseList() has already stepped past the closing brace; the
            // advance() below would swallow the token after it.
            return parseList();
        case Token::Type::end:
            fail(PredicateError::syntax, QStringLiteral("the format ends where a key or value belongs"));
            return std::nullopt;
        case Token::Type::leftParen:
        case Token::Type::rightParen:
        case Token::Type::rightBrace:
        case Token::Type::comma:
        case Token::Type::comparison:
        case Token::Type::modifier:
        case Token::Type::andOp:
        case Token::Type::orOp:
        case Token::Type::notOp:
            fail(PredicateError::syntax, QStringLiteral("expected a key or a value"));
            return std::nullopt;
        }
        if (!advance())
            return std::nullopt;
        return expression;
    }

    // Members are read by parseExpression(), so they may be literals, arguments or further lists.
    // "{}" is allowed and gives an empty list, while "{1, }" fails because a value must follow the
    // comma.
    std::optional<Expression> parseList()
    {
        const NestingLevel level(*this);
        if (level.tooDeep())
            return std::nullopt;
        if (!advance()) // the '{'
            return std::nullopt;
        QVariantList members;
        if (m_token.type != Token::Type::rightBrace) {
            for (;;) {
                // Saved because parseExpression() moves past the member before it is known to be a
                // key.
                const qsizetype position = m_token.position;
                std::optional<Expression> member = parseExpression();
                if (!member)
                    return std::nullopt;
                if (member->isKey) {
                    fail(PredicateError::unsupported, QStringLiteral("a key inside a list is not supported"),
                         position);
                    return std::nullopt;
                }
                members.append(member->constant);
                if (m_token.type != Token::Type::comma)
                    break;
                if (!advance())
                    return std::nullopt;
            }
        }
        if (m_token.type != Token::Type::rightBrace) {
            fail(PredicateError::syntax, QStringLiteral("expected ',' or '}'"));
            return std::nullopt;
        }
        if (!advance())
            return std::nullopt;
        Expression expression;
        expression.constant = members;
        return expression;
    }

    // Arguments are used strictly in the order in which their conversions appear in the format,
    // one for each. Those left over at the end are not looked at.
    std::optional<Expression> takeArgument(const Token &token)
    {
        if (m_nextArgument >= m_arguments.size()) {
            fail(PredicateError::missingArgument,
                 QStringLiteral("%%1 has no argument (%2 given)").arg(token.text).arg(m_arguments.size()));
            return std::nullopt;
        }
        const QVariant argument = m_arguments.at(m_nextArgument++);
        Expression expression;
        const QString &conversion = token.text;
        // Any type is passed on unchanged, so a list can stand for the whole right side, as in
        // "uid IN %@". Null values become an invalid QVariant, the form nil has elsewhere.
        if (conversion == u"@") {
            expression.constant = isNilValue(argument) ? QVariant() : argument;
            return expression;
        }
        if (conversion == u"K") {
            // The name is used exactly as given and is not checked against the keywords: %K with
            // "nil" means the key of that name, not the constant.
            if (variantKind(argument) != VariantKind::Text || argument.toString().isEmpty()) {
                fail(PredicateError::badArgument, QStringLiteral("%K needs a key name as its argument"));
                return std::nullopt;
            }
            expression.isKey = true;
            expression.key = argument.toString();
            return expression;
        }
        const VariantKind kind = variantKind(argument);
        // Booleans count as numbers, but a text does not, even one like "5".
        const bool isNumber = kind == VariantKind::Bool || kind == VariantKind::Integer
            || kind == VariantKind::Unsigned || kind == VariantKind::Double || kind == VariantKind::Decimal;
        if (!isNumber) {
            fail(PredicateError::badArgument, QStringLiteral("%%1 needs a number as its argument").arg(conversion));
            return std::nullopt;
        }
        if (conversion.endsWith(u'f')) {
            expression.constant = toDouble(argument);
        } else if (conversion.endsWith(u'u') && kind == VariantKind::Unsigned
                   && argument.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            // Values above 9223372036854775807 do not fit into a qint64 and stay unsigned. Smaller
            // ones take the branch below and get the same type as an integer written in the
            // format.
            expression.constant = QVariant::fromValue(argument.toULongLong());
        } else {
            expression.constant = QVariant::fromValue(toLongLong(argument));
        }
        return expression;
    }

    const QString &m_format;
    const QVariantList &m_arguments;
    qsizetype m_position = 0;
    // Index of the first argument not yet used. It only grows, so no argument is read twice.
    qsizetype m_nextArgument = 0;
    int m_depth = 0; // NestingLevels open
    // The current token: already read from the format but not yet used by the grammar.
    Token m_token;
    std::optional<Error> m_error;
};

} // namespace

// The parser lives only within this expression, so the format and the arguments it refers to are
// sure to outlast it.
Result<Predicate> parsePredicateFormat(const QString &format, const QVariantList &arguments)
{
    return Parser(format, arguments).parse();
}

} // namespace kelvara
