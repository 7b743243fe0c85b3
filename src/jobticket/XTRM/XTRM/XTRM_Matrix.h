#pragma once
// A two-dimensional affine transformation of six doubles in PDF's order and
// row-vector convention: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
// Comparisons treat values within 1/65535 as equal. Tickets store matrices
// as six single-precision numbers; all arithmetic here is in doubles.
#include <iosfwd>

class XTRM_Matrix {
public:
    // The identity.
    XTRM_Matrix();
    XTRM_Matrix(double a, double b, double c, double d, double tx, double ty);

    void Set(double a, double b, double c, double d, double tx, double ty);
    double GetA() const { return m_a; }
    double GetB() const { return m_b; }
    double GetC() const { return m_c; }
    double GetD() const { return m_d; }
    double GetTx() const { return m_tx; }
    double GetTy() const { return m_ty; }

    // this × other: this applied first, then other.
    XTRM_Matrix Multiply(const XTRM_Matrix& other) const;
    // this := other × this (other applied first).
    void Concat(const XTRM_Matrix& other);
    // this := translation × this.
    void Translate(double dx, double dy);
    // this := scale × this.
    void Scale(double sx, double sy);
    // this := rotation × this; multiples of 90 degrees are exact.
    void Rotate(double degrees);
    // The inverse, or the all-zero matrix when the matrix is singular.
    XTRM_Matrix Inverse() const;

    void Transform(double& x, double& y) const;
    // Widened to doubles, transformed, narrowed back.
    void Transform(float& x, float& y) const;
    // Without the translation.
    void TransformDistance(double& x, double& y) const;

    bool IsEqual(const XTRM_Matrix& other) const;
    bool IsLinearPartEqual(const XTRM_Matrix& other) const;
    bool IsTranslationEqual(const XTRM_Matrix& other) const;
    bool IsIdentity() const;
    bool IsLinearPartIdentity() const;
    bool IsTranslationZero() const;
    // No shear or rotation, both scales strictly positive.
    bool IsPositiveScaleOnly() const;
    bool IsSingular() const;
    bool IsInvertible() const;
    // A uniform scale with a rotation or a reflection.
    bool IsConformal() const;

    double GetScaleX() const;
    // Negative when the determinant is zero or less.
    double GetSignedScaleX() const;
    double GetScaleY() const;
    // Degrees in [0, 360).
    double GetRotation() const;

    // "[ a b c d tx ty ]" in the stream's number format; a component within
    // 1/65535 of an integer is written as that integer.
    void Print(std::ostream& out) const;
    void Print(std::wostream& out) const;

private:
    double m_a;
    double m_b;
    double m_c;
    double m_d;
    double m_tx;
    double m_ty;
};

std::ostream& operator<<(std::ostream& out, const XTRM_Matrix& matrix);
std::wostream& operator<<(std::wostream& out, const XTRM_Matrix& matrix);
