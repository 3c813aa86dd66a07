"""Domains: sorted lists of closed int64 intervals."""

from kelvane.util.python.quillet import Domain

even_small = Domain.from_values([0, 2, 4, 6, 8])
window = Domain(3, 20)
print("values:      ", even_small)
print("window:      ", window)
print("intersection:", even_small.intersection_with(window))
print("union:       ", even_small.union_with(Domain(10, 12)))
print("complement:  ", window.complement())
print("negation:    ", window.negation())
print("sum:         ", Domain(0, 1).addition_with(Domain.from_values([10, 20])))
print("size:        ", window.size(), "min:", window.min(), "max:", window.max())
