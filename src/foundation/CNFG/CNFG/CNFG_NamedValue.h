#pragma once
// A named value of type T: the value and its name. The name is not copied:
// it must live as long as the object (a literal).

template <typename T>
class CNFG_NamedValue {
public:
    explicit CNFG_NamedValue(const wchar_t* name) : m_value(), m_name(name) {}
    CNFG_NamedValue(const wchar_t* name, const T& value) : m_value(value), m_name(name) {}
    virtual ~CNFG_NamedValue() = default;

    virtual bool Read() = 0;
    virtual bool Write() = 0;

    T& Value() { return m_value; }
    const T& Value() const { return m_value; }
    const wchar_t* Name() const { return m_name; }

protected:
    T m_value;
    const wchar_t* m_name;
};
