#pragma once

namespace kelvara {

// Follows a JSON text byte by byte and tells which bytes belong to a string
// (its quotes and escapes included), so that a scan of the text's structure
// (brackets, commas, colons) passes over what strings hold. Exact for JSON;
// for other text it answers something, and the scan's own reader finds the
// text wrong.
class JsonStringTracker
{
public:
    // Whether `c`, the text's next byte, is part of a string.
    bool withinString(char c)
    {
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            return true;
        }
        m_inString = c == '"';
        return m_inString;
    }

private:
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace kelvara
