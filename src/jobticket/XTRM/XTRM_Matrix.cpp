#include "XTRM/XTRM_Matrix.h"

#include <cmath>
#include <ostream>

namespace {

constexpr double kEpsilon = 1.0 / 65535.0;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesToRadians = kPi * (1.0 / 180.0);
constexpr double kQuarterTurnsPerDegree = 0.011111111111111112;
// How far from a multiple of 90 degrees a rotation still counts as one.
constexpr double kRightAngleSlack = 1e-6;

bool Near(double value, double target)
{
    double difference = value - target;
    return difference >= -kEpsilon && difference <= kEpsilon;
}

// The component as written: the nearest integer when it lies that close.
double Snapped(double value)
{
    double nearest = std::floor(value + 0.5);
    return Near(value - nearest, 0.0) ? nearest : value;
}

template <typename Stream, typename Char>
void PrintTo(Stream& out, const double (&values)[6], const Char* open, Char blank, const Char* close)
{
    out << open;
    for (int i = 0; i < 6; ++i) {
        if (i != 0) {
            out << blank;
        }
        out << Snapped(values[i]);
    }
    out << close;
}

}  // namespace

XTRM_Matrix::XTRM_Matrix() : XTRM_Matrix(1, 0, 0, 1, 0, 0) {}

XTRM_Matrix::XTRM_Matrix(double a, double b, double c, double d, double tx, double ty)
    : m_a(a), m_b(b), m_c(c), m_d(d), m_tx(tx), m_ty(ty)
{
}

void XTRM_Matrix::Set(double a, double b, double c, double d, double tx, double ty)
{
    *this = XTRM_Matrix(a, b, c, d, tx, ty);
}

XTRM_Matrix XTRM_Matrix::Multiply(const XTRM_Matrix& o) const
{
    return XTRM_Matrix(m_a * o.m_a + m_b * o.m_c, m_a * o.m_b + m_b * o.m_d, m_c * o.m_a + m_d * o.m_c,
                       m_c * o.m_b + m_d * o.m_d, m_tx * o.m_a + m_ty * o.m_c + o.m_tx,
                       m_tx * o.m_b + m_ty * o.m_d + o.m_ty);
}

void XTRM_Matrix::Concat(const XTRM_Matrix& other) { *this = other.Multiply(*this); }

void XTRM_Matrix::Translate(double dx, double dy)
{
    m_tx += m_a * dx + m_c * dy;
    m_ty += m_b * dx + m_d * dy;
}

void XTRM_Matrix::Scale(double sx, double sy) { Concat(XTRM_Matrix(sx, 0, 0, sy, 0, 0)); }

void XTRM_Matrix::Rotate(double degrees)
{
    double cosine;
    double sine;
    double remainder = std::fmod(degrees, 90.0);
    if (remainder >= -kRightAngleSlack && remainder <= kRightAngleSlack) {
        auto quarterTurns = static_cast<long long>(std::floor(degrees * kQuarterTurnsPerDegree + 0.5));
        static const double kCosines[4] = {1, 0, -1, 0};
        static const double kSines[4] = {0, 1, 0, -1};
        int q = static_cast<int>(((quarterTurns % 4) + 4) % 4);
        cosine = kCosines[q];
        sine = kSines[q];
    } else {
        double radians = degrees * kDegreesToRadians;
        cosine = std::cos(radians);
        sine = std::sin(radians);
    }
    Concat(XTRM_Matrix(cosine, sine, -sine, cosine, 0, 0));
}

XTRM_Matrix XTRM_Matrix::Inverse() const
{
    double determinant = m_a * m_d - m_b * m_c;
    if (Near(determinant, 0.0)) {
        return XTRM_Matrix(0, 0, 0, 0, 0, 0);
    }
    double e = 1.0 / determinant;
    return XTRM_Matrix(m_d * e, -m_b * e, -m_c * e, m_a * e, e * (m_c * m_ty - m_d * m_tx),
                       e * (m_b * m_tx - m_a * m_ty));
}

void XTRM_Matrix::Transform(double& x, double& y) const
{
    double x0 = x;
    double y0 = y;
    x = m_a * x0 + m_c * y0 + m_tx;
    y = m_b * x0 + m_d * y0 + m_ty;
}

void XTRM_Matrix::Transform(float& x, float& y) const
{
    double wideX = x;
    double wideY = y;
    Transform(wideX, wideY);
    x = static_cast<float>(wideX);
    y = static_cast<float>(wideY);
}

void XTRM_Matrix::TransformDistance(double& x, double& y) const
{
    double x0 = x;
    double y0 = y;
    x = m_a * x0 + m_c * y0;
    y = m_b * x0 + m_d * y0;
}

bool XTRM_Matrix::IsEqual(const XTRM_Matrix& other) const
{
    return IsLinearPartEqual(other) && IsTranslationEqual(other);
}

bool XTRM_Matrix::IsLinearPartEqual(const XTRM_Matrix& o) const
{
    return Near(m_a, o.m_a) && Near(m_b, o.m_b) && Near(m_c, o.m_c) && Near(m_d, o.m_d);
}

bool XTRM_Matrix::IsTranslationEqual(const XTRM_Matrix& o) const { return Near(m_tx, o.m_tx) && Near(m_ty, o.m_ty); }

bool XTRM_Matrix::IsIdentity() const { return IsLinearPartIdentity() && IsTranslationZero(); }

bool XTRM_Matrix::IsLinearPartIdentity() const { return Near(m_a, 1) && Near(m_d, 1) && Near(m_b, 0) && Near(m_c, 0); }

bool XTRM_Matrix::IsTranslationZero() const { return Near(m_tx, 0) && Near(m_ty, 0); }

bool XTRM_Matrix::IsPositiveScaleOnly() const { return Near(m_b, 0) && Near(m_c, 0) && m_a > 0 && m_d > 0; }

bool XTRM_Matrix::IsSingular() const { return Near(m_a * m_d - m_b * m_c, 0); }

bool XTRM_Matrix::IsInvertible() const { return !IsSingular(); }

bool XTRM_Matrix::IsConformal() const
{
    return (Near(m_a + m_d, 0) && Near(m_b - m_c, 0)) || (Near(m_a - m_d, 0) && Near(m_b + m_c, 0));
}

double XTRM_Matrix::GetScaleX() const { return std::sqrt(m_a * m_a + m_b * m_b); }

double XTRM_Matrix::GetSignedScaleX() const { return m_b * m_c >= m_a * m_d ? -GetScaleX() : GetScaleX(); }

double XTRM_Matrix::GetScaleY() const { return std::sqrt(m_c * m_c + m_d * m_d); }

double XTRM_Matrix::GetRotation() const
{
    if (Near(m_a, 0) && Near(m_b, 0)) {
        return 0;
    }
    double degrees = std::atan2(-m_c, m_d) / kDegreesToRadians;
    return degrees < 0 ? degrees + 360 : degrees;
}

void XTRM_Matrix::Print(std::ostream& out) const
{
    const double values[6] = {m_a, m_b, m_c, m_d, m_tx, m_ty};
    PrintTo(out, values, "[ ", ' ', " ]");
}

void XTRM_Matrix::Print(std::wostream& out) const
{
    const double values[6] = {m_a, m_b, m_c, m_d, m_tx, m_ty};
    PrintTo(out, values, L"[ ", L' ', L" ]");
}

std::ostream& operator<<(std::ostream& out, const XTRM_Matrix& matrix)
{
    matrix.Print(out);
    return out;
}

std::wostream& operator<<(std::wostream& out, const XTRM_Matrix& matrix)
{
    matrix.Print(out);
    return out;
}
