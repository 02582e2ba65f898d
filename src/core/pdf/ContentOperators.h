#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvara {

// A page's or form's content read operator by operator through qpdf's
// content parser: each operator reaches handleOperator() with the operands
// written before it (qpdf reads them through non-const handles). A reader accepts a few operators, none of which takes
// more than six operands, so a seventh marks the content as something else
// without being kept; once `other` is set, the rest is skipped.
class ContentOperators : public QPDFObjectHandle::ParserCallbacks
{
public:
    bool other = false;

    using QPDFObjectHandle::ParserCallbacks::handleObject;
    void handleObject(QPDFObjectHandle object, size_t, size_t) final
    {
        if (other)
            return;
        if (!object.isOperator()) {
            if (m_operands.size() >= kMaxOperands)
                other = true;
            else
                m_operands.push_back(object);
            return;
        }
        handleOperator(object.getOperatorValue(), m_operands);
        m_operands.clear();
    }
    void handleEOF() override {}

protected:
    virtual void handleOperator(const std::string &op, std::vector<QPDFObjectHandle> &operands) = 0;

    // Whether operands were left at the end with no operator after them.
    bool operandsLeft() const { return !m_operands.empty(); }

private:
    static constexpr std::size_t kMaxOperands = 6;
    std::vector<QPDFObjectHandle> m_operands;
};

} // namespace kelvara
