/*
 * Checks the arithmetic, tolerance tests and text form of XTRM_Matrix, then XTRM_ExtensionMatrix,
 * which keeps such a matrix as six floats under a dictionary key. The expected numbers fix the
 * convention: a point is a row vector, so x' = a*x + c*y + tx and y' = b*x + d*y + ty, and in
 * p.Multiply(q) p acts first. Results that floating point gives exactly are compared coefficient
 * by coefficient; the others go through a tolerance. An extension matrix is registered with a
 * registry first, and the registry's WriteAll then puts it into a dictionary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "CValueText.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_Matrix.h"
#include "testsupport/TestSupport.h"

namespace {

std::string Text(const XTRM_Matrix& m)
{
    std::ostringstream out;
    out << m;
    return out.str();
}

// Compares without tolerance, so it suits only results that involve no rounding error. A negative
// zero still passes, since -0.0 == 0.0.
void ExpectExactly(const XTRM_Matrix& m, double a, double b, double c, double d, double tx, double ty)
{
    EXPECT_EQ(m.GetA(), a);
    EXPECT_EQ(m.GetB(), b);
    EXPECT_EQ(m.GetC(), c);
    EXPECT_EQ(m.GetD(), d);
    EXPECT_EQ(m.GetTx(), tx);
    EXPECT_EQ(m.GetTy(), ty);
}

XTRM_Matrix Rotated(double degrees)
{
    XTRM_Matrix m;
    m.Rotate(degrees);
    return m;
}

}  // namespace

TEST(XTRM_Matrix, InverseAndTheZeroMatrixForASingularOne)
{
    // Undoing the scale also scales the negated translation: -10 / 2 = -5 and -20 / 4 = -5.
    ExpectExactly(XTRM_Matrix(2, 0, 0, 4, 10, 20).Inverse(), 0.5, 0, 0, 0.25, -5, -5);
    // The determinant is 3*5 - 1*2 = 13, and thirteenths are not exact in binary, so the product
    // is tested with the tolerance of IsIdentity.
    XTRM_Matrix m(3, 1, 2, 5, 7, -4);
    EXPECT_TRUE(m.Multiply(m.Inverse()).IsIdentity());
    // Determinants 0, exactly 1/65535 and just inside it are singular; one just outside is not.
    const double epsilon = 1.0 / 65535.0;
    for (const XTRM_Matrix& singular : {XTRM_Matrix(1, 2, 2, 4, 0, 0), XTRM_Matrix(epsilon, 0, 0, 1, 3, 3),
                                        XTRM_Matrix(0, 0.5 * epsilon, -1, 0, 1, 1)}) {
        EXPECT_TRUE(singular.IsSingular());
        ExpectExactly(singular.Inverse(), 0, 0, 0, 0, 0, 0);
    }
    // The determinant is 2/65535, so the inverse has a = 65535/2 = 32767.5.
    XTRM_Matrix outside(2 * epsilon, 0, 0, 1, 0, 0);
    EXPECT_TRUE(outside.IsInvertible());
    EXPECT_DOUBLE_EQ(outside.Inverse().GetA(), 65535.0 / 2);
}

TEST(XTRM_Matrix, RightAnglesRotateExactlyOthersThroughSineAndCosine)
{
    // The cosine of a rounded pi/2 is not exactly 0, so these exact zeros hold only if right
    // angles bypass the library functions. Negative angles and whole turns must reduce to the same
    // cases: 270 equals -90, and -720 is the identity.
    ExpectExactly(Rotated(90), 0, 1, -1, 0, 0, 0);
    ExpectExactly(Rotated(-90), 0, -1, 1, 0, 0, 0);
    ExpectExactly(Rotated(270), 0, -1, 1, 0, 0, 0);
    ExpectExactly(Rotated(180), -1, 0, 0, -1, 0, 0);
    ExpectExactly(Rotated(-720), 1, 0, 0, 1, 0, 0);
    XTRM_Matrix m = Rotated(45);
    EXPECT_DOUBLE_EQ(m.GetA(), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(m.GetB(), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(m.GetC(), -std::sqrt(0.5));
    // Rotation goes before the existing transform: the translation stays.
    XTRM_Matrix moved(1, 0, 0, 1, 5, 6);
    // Were the rotation applied last, the translation (5, 6) would turn into (-6, 5).
    moved.Rotate(90);
    ExpectExactly(moved, 0, 1, -1, 0, 5, 6);
}

TEST(XTRM_Matrix, CompositionOrderTranslationAndPoints)
{
    XTRM_Matrix m(2, 0, 0, 3, 1, 1);
    // The new offset passes through the existing scale: 5*2 + 1 = 11 and 7*3 + 1 = 22.
    m.Translate(5, 7);
    ExpectExactly(m, 2, 0, 0, 3, 11, 22);

    XTRM_Matrix move(1, 0, 0, 1, 10, 0);
    XTRM_Matrix scale(2, 0, 0, 2, 0, 0);
    // Moving first lets the scale double the offset to 20; scaling first leaves it at 10.
    EXPECT_EQ(move.Multiply(scale).GetTx(), 20);
    EXPECT_EQ(scale.Multiply(move).GetTx(), 10);
    XTRM_Matrix concat = scale;
    concat.Concat(move);  // move first, then scale
    EXPECT_TRUE(concat.IsEqual(move.Multiply(scale)));
    XTRM_Matrix scaled = move;
    // Scale also goes before the existing transform, so tx stays 10 and does not become 20.
    scaled.Scale(2, 3);
    ExpectExactly(scaled, 2, 0, 0, 3, 10, 0);

    double x = 1;
    double y = 2;
    // Both coordinates are replaced in place, so y must be computed from the old x: 2*1 + 4*2 + 6
    // = 16, whereas the new x of 12 would give 38.
    XTRM_Matrix(1, 2, 3, 4, 5, 6).Transform(x, y);
    EXPECT_EQ(x, 1 + 6 + 5);
    EXPECT_EQ(y, 2 + 8 + 6);
    float fx = 1;
    float fy = 2;
    XTRM_Matrix(1, 2, 3, 4, 5, 6).Transform(fx, fy);
    EXPECT_EQ(fx, 12.0F);
    EXPECT_EQ(fy, 16.0F);
    x = 1;
    y = 2;
    // A distance has no position, so tx and ty are left out: 1 + 6 = 7 and 2 + 8 = 10.
    XTRM_Matrix(1, 2, 3, 4, 5, 6).TransformDistance(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 10);
}

TEST(XTRM_Matrix, ToleranceTestsScalesAndRotation)
{
    const double inside = 1.0 / 65535.0;
    XTRM_Matrix identity;
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_TRUE(identity.IsPositiveScaleOnly());
    EXPECT_TRUE(identity.IsConformal());
    EXPECT_TRUE(XTRM_Matrix(1 + inside, -inside, inside, 1, inside, -inside).IsIdentity());
    EXPECT_FALSE(XTRM_Matrix(1 + 2 * inside, 0, 0, 1, 0, 0).IsIdentity());
    EXPECT_TRUE(XTRM_Matrix(1, 0, 0, 1, 3, 0).IsLinearPartIdentity());
    EXPECT_FALSE(XTRM_Matrix(1, 0, 0, 1, 3, 0).IsTranslationZero());
    // The linear parts differ on purpose (a is 2 against 1): only tx and ty count here, and the
    // next check ignores them in turn.
    EXPECT_TRUE(XTRM_Matrix(2, 0, 0, 1, 3, 0).IsTranslationEqual(XTRM_Matrix(1, 0, 0, 1, 3, inside)));
    EXPECT_TRUE(XTRM_Matrix(2, 0, 0, 1, 3, 0).IsLinearPartEqual(XTRM_Matrix(2, 0, 0, 1, 0, 0)));
    EXPECT_FALSE(XTRM_Matrix(-1, 0, 0, 1, 0, 0).IsPositiveScaleOnly());
    EXPECT_TRUE(XTRM_Matrix(0, 2, -2, 0, 0, 0).IsConformal());  // rotation with a uniform scale
    EXPECT_TRUE(XTRM_Matrix(2, 0, 0, -2, 0, 0).IsConformal());  // reflection
    EXPECT_FALSE(XTRM_Matrix(2, 0, 0, 3, 0, 0).IsConformal());

    // The x scale is the length of (a, b), sqrt(9 + 16) = 5, and the y scale that of (c, d).
    EXPECT_EQ(XTRM_Matrix(3, 4, 0, 2, 0, 0).GetScaleX(), 5);
    EXPECT_EQ(XTRM_Matrix(3, 4, 0, 2, 0, 0).GetScaleY(), 2);
    EXPECT_EQ(XTRM_Matrix(-1, 0, 0, 1, 0, 0).GetSignedScaleX(), -1);
    // The determinant is 1*4 - 2*2 = 0, and the answer must not be positive although a is, so the
    // sign cannot come from a alone.
    EXPECT_LE(XTRM_Matrix(1, 2, 2, 4, 0, 0).GetSignedScaleX(), 0);

    EXPECT_EQ(identity.GetRotation(), 0);
    // Angles are answered as a positive turn, so -30 comes back as 330.
    EXPECT_NEAR(Rotated(-30).GetRotation(), 330, 1e-9);
    EXPECT_NEAR(Rotated(90).GetRotation(), 90, 1e-9);
    // With a and b both 0 the x axis has no direction, and the angle is 0.
    EXPECT_EQ(XTRM_Matrix(0, 0, 1, 1, 0, 0).GetRotation(), 0);
}

TEST(XTRM_Matrix, TextFormSnapsNearIntegersOnly)
{
    EXPECT_EQ(Text(XTRM_Matrix()), "[ 1 0 0 1 0 0 ]");
    // 0.99999 is 0.00001 away from 1 and snaps, while 0.9999 is 0.0001 away and stays. A small
    // negative number becomes 0 without a minus sign.
    EXPECT_EQ(Text(XTRM_Matrix(0.99999, -0.00001, 2.5, -3.000001, 0.9999, 1e-7)), "[ 1 0 2.5 -3 0.9999 0 ]");
    std::wostringstream wide;
    wide << Rotated(-90);
    EXPECT_EQ(wide.str(), L"[ 0 -1 1 0 0 0 ]");
    std::ostringstream fixed;
    fixed.precision(2);
    // The stream's own format applies to each number; 0.125 is an exact tie and rounds to the even
    // digit, 0.12.
    fixed << std::fixed << XTRM_Matrix(0.125, 0, 0, 1, 0, 0);
    EXPECT_EQ(fixed.str(), "[ 0.12 0.00 0.00 1.00 0.00 0.00 ]");
}

TEST(XTRM_ExtensionMatrix, HoldsAndWritesSixSinglePrecisionNumbers)
{
    XTRM_ExtensionData registry;
    XTRM_ExtensionMatrix matrix;
    matrix.Register(registry, "KVR_PageGeometryCTM");
    EXPECT_EQ(matrix.GetCount(), 6U);
    EXPECT_FALSE(matrix.HasValue());

    matrix.SetValue(XTRM_Matrix(1, 0, 0, 1, 0.1, 0));
    EXPECT_TRUE(matrix.HasValue());
    // Python packs 0.1 as a little-endian float, which gives an independent byte pattern.
    // Comparing it with the bytes in memory needs a little-endian host.
    auto python = testsupport::RunChild(
        {VELMO_PYTHON3, "-c", "import struct, sys; sys.stdout.write(struct.pack('<f', 0.1).hex())"});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    float tx = matrix.GetElement(4);
    EXPECT_EQ(HexText(&tx, sizeof tx), python.output);
    // Widening the stored float does not bring back the double 0.1, so the expected value takes
    // the same detour.
    EXPECT_EQ(matrix.GetValue().GetTx(), static_cast<double>(0.1F));

    XTRM_CDictPtr dict = XTRM_NewCDict();
    registry.WriteAll(*dict);
    EXPECT_EQ(CDictText(dict.get()),
              "{KVR_PageGeometryCTM: array [float 1, float 0, float 0, float 1, float 0.1, float 0]}");
    ASSERT_EQ(dict->theValues[0].value.array->theValues[4].type, kPDFFloat);
    // The text shows rounded digits only, so the written element is also compared as a number.
    EXPECT_EQ(dict->theValues[0].value.array->theValues[4].value.floatValue, tx);
}

TEST(XTRM_ExtensionMatrix, WithoutAValueReportsAndAnswersTheZeroMatrix)
{
    XTRM_ExtensionData registry;
    XTRM_ExtensionMatrix matrix;
    matrix.Register(registry, "M");
    testsupport::DiagFailureRecorder recorder;
    // With neither a value nor a default, the getter files one report and still returns, with
    // zeros and not the identity.
    XTRM_Matrix m = matrix.GetValue();
    ExpectExactly(m, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"HasDefaultValue()");
}
