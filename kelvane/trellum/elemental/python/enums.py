"""The enumerations of the element store zeltrap.

zeltrap takes any object whose type is named after one of these classes and
whose `value` is the member's number; these are the classes our Python layer
uses.  Attribute members are named after the attribute they denote.
"""

import enum


class ElementType(enum.Enum):
    VARIABLE = 0
    LINEAR_CONSTRAINT = 1
    AUXILIARY_OBJECTIVE = 2
    QUADRATIC_CONSTRAINT = 3
    INDICATOR_CONSTRAINT = 4


class BoolAttr0(enum.Enum):
    OBJECTIVE_MAXIMIZE = 0


class BoolAttr1(enum.Enum):
    VARIABLE_INTEGER = 0
    AUXILIARY_OBJECTIVE_MAXIMIZE = 1
    INDICATOR_CONSTRAINT_ACTIVATE_ON_ZERO = 2


class IntAttr0(enum.Enum):
    OBJECTIVE_PRIORITY = 0


class IntAttr1(enum.Enum):
    AUXILIARY_OBJECTIVE_PRIORITY = 0


class DoubleAttr0(enum.Enum):
    OBJECTIVE_OFFSET = 0


class DoubleAttr1(enum.Enum):
    VARIABLE_LOWER_BOUND = 0
    VARIABLE_UPPER_BOUND = 1
    OBJECTIVE_LINEAR_COEFFICIENT = 2
    LINEAR_CONSTRAINT_LOWER_BOUND = 3
    LINEAR_CONSTRAINT_UPPER_BOUND = 4
    AUXILIARY_OBJECTIVE_OFFSET = 5
    QUADRATIC_CONSTRAINT_LOWER_BOUND = 6
    QUADRATIC_CONSTRAINT_UPPER_BOUND = 7
    INDICATOR_CONSTRAINT_LOWER_BOUND = 8
    INDICATOR_CONSTRAINT_UPPER_BOUND = 9


class DoubleAttr2(enum.Enum):
    LINEAR_CONSTRAINT_COEFFICIENT = 0
    AUXILIARY_OBJECTIVE_LINEAR_COEFFICIENT = 1
    QUADRATIC_CONSTRAINT_LINEAR_COEFFICIENT = 2
    INDICATOR_CONSTRAINT_LINEAR_COEFFICIENT = 3


class SymmetricDoubleAttr2(enum.Enum):
    OBJECTIVE_QUADRATIC_COEFFICIENT = 0


class SymmetricDoubleAttr3(enum.Enum):
    QUADRATIC_CONSTRAINT_QUADRATIC_COEFFICIENT = 0


class VariableAttr1(enum.Enum):
    INDICATOR_CONSTRAINT_INDICATOR = 0


ALL_ATTR_ENUMS = (
    BoolAttr0,
    BoolAttr1,
    IntAttr0,
    IntAttr1,
    DoubleAttr0,
    DoubleAttr1,
    DoubleAttr2,
    SymmetricDoubleAttr2,
    SymmetricDoubleAttr3,
    VariableAttr1,
)
