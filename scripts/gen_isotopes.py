#!/usr/bin/env python3
"""Generate molecule/element_isotopes_data.cpp, the isotope table of Element.

Relative isotopic masses and natural compositions come from the Blue Obelisk
data repository (Debian package bodr, file isotopes.xml).  The per-element
figures below (mass-number runs, standard atomic weights, default isotopes and
their masses) and the OVERRIDES are the values the toolkit is fixed to: stored
molecular weights and isotope shifts depend on them, so they take precedence
over whatever edition of the data set is installed.

Usage: gen_isotopes.py [path/to/isotopes.xml] [output.cpp]
"""

import os
import struct
import sys
import xml.etree.ElementTree as ET

DEFAULT_XML = '/usr/share/bodr/isotopes.xml'
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           '..', 'molecule', 'element_isotopes_data.cpp')

# (atomic number, symbol, mass-number runs, standard atomic weight or None,
#  default isotope, relative mass of the default isotope).  Elements without a
# standard atomic weight use the mass of their default isotope instead.
ELEMENTS = [
    (1, 'H', '1-6', '1.00794', 1, '1.007825'),
    (2, 'He', '3-10', '4.002602', 4, '4.002603'),
    (3, 'Li', '4-12', '6.941', 7, '7.016004'),
    (4, 'Be', '5-14', '9.012182', 9, '9.012182'),
    (5, 'B', '7-19', '10.811', 11, '11.009306'),
    (6, 'C', '8-22', '12.0107', 12, '12'),
    (7, 'N', '10-24', '14.0067', 14, '14.003074'),
    (8, 'O', '12-26', '15.9994', 16, '15.994915'),
    (9, 'F', '14-29', '18.998404', 19, '18.998404'),
    (10, 'Ne', '16-32', '20.1797', 20, '19.99244'),
    (11, 'Na', '18-35', '22.98977', 23, '22.989769'),
    (12, 'Mg', '20-37', '24.305', 24, '23.985043'),
    (13, 'Al', '21-39', '26.981539', 27, '26.981539'),
    (14, 'Si', '22-42', '28.0855', 28, '27.976927'),
    (15, 'P', '24-46', '30.97376', 31, '30.97376'),
    (16, 'S', '26-49', '32.065', 32, '31.97207'),
    (17, 'Cl', '28-51', '35.453', 35, '34.968853'),
    (18, 'Ar', '30-53', '39.948', 40, '39.962383'),
    (19, 'K', '32-55', '39.0983', 39, '38.963707'),
    (20, 'Ca', '34-57', '40.078', 40, '39.962593'),
    (21, 'Sc', '36-59', '44.95591', 45, '44.95591'),
    (22, 'Ti', '38-61', '47.867', 48, '47.94795'),
    (23, 'V', '40-63', '50.9415', 51, '50.943962'),
    (24, 'Cr', '42-65', '51.9961', 52, '51.940514'),
    (25, 'Mn', '44-67', '54.93805', 55, '54.93805'),
    (26, 'Fe', '45-69', '55.845', 56, '55.93494'),
    (27, 'Co', '48-72', '58.9332', 59, '58.9332'),
    (28, 'Ni', '50-78', '58.6934', 59, '58.934353'),
    (29, 'Cu', '52-80', '63.546', 64, '63.929768'),
    (30, 'Zn', '54-82', '65.409', 65, '64.929245'),
    (31, 'Ga', '56-84', '69.723', 70, '69.926025'),
    (32, 'Ge', '58-86', '72.64', 73, '72.92346'),
    (33, 'As', '60-89', '74.9216', 75, '74.92159'),
    (34, 'Se', '65-92', '78.96', 79, '78.9185'),
    (35, 'Br', '67-94', '79.904', 80, '79.91853'),
    (36, 'Kr', '69-97', '83.798', 84, '83.91151'),
    (37, 'Rb', '71-102', '85.4678', 86, '85.91116'),
    (38, 'Sr', '73-104', '87.62', 88, '87.90562'),
    (39, 'Y', '77-106', '88.90585', 89, '88.905846'),
    (40, 'Zr', '79-108', '91.224', 91, '90.90565'),
    (41, 'Nb', '81-110', '92.90638', 93, '92.90638'),
    (42, 'Mo', '83-113', '95.94', 96, '95.90468'),
    (43, 'Tc', '85-115', None, 98, '97.90722'),
    (44, 'Ru', '87-118', '101.07', 101, '100.90558'),
    (45, 'Rh', '89-121', '102.9055', 103, '102.9055'),
    (46, 'Pd', '91-123', '106.42', 107, '106.90513'),
    (47, 'Ag', '94-127', '107.8682', 108, '107.90595'),
    (48, 'Cd', '96-130', '112.411', 113, '112.9044'),
    (49, 'In', '98-134', '114.818', 115, '114.90388'),
    (50, 'Sn', '100-137', '118.71', 119, '118.90331'),
    (51, 'Sb', '103-139', '121.76', 122, '121.905174'),
    (52, 'Te', '106-142', '127.6', 128, '127.904465'),
    (53, 'I', '108-144', '126.90447', 127, '126.904465'),
    (54, 'Xe', '110-147', '131.293', 131, '130.90508'),
    (55, 'Cs', '112-151', '132.90546', 133, '132.90544'),
    (56, 'Ba', '114-153', '137.327', 137, '136.90582'),
    (57, 'La', '117-155', '138.9055', 139, '138.90634'),
    (58, 'Ce', '119-157', '140.116', 140, '139.90544'),
    (59, 'Pr', '121-159', '140.90765', 141, '140.90765'),
    (60, 'Nd', '126-161', '144.24', 144, '143.91008'),
    (61, 'Pm', '128-163', None, 145, '144.91275'),
    (62, 'Sm', '130-165', '150.36', 150, '149.91727'),
    (63, 'Eu', '132-167', '151.964', 152, '151.92174'),
    (64, 'Gd', '136-169', '157.25', 157, '156.92395'),
    (65, 'Tb', '138-171', '158.92534', 159, '158.92534'),
    (66, 'Dy', '140-173', '162.5', 163, '162.92873'),
    (67, 'Ho', '142-175', '164.93031', 165, '164.93031'),
    (68, 'Er', '144-177', '167.259', 167, '166.93205'),
    (69, 'Tm', '146-179', '168.9342', 169, '168.9342'),
    (70, 'Yb', '148-181', '173.04', 173, '172.9382'),
    (71, 'Lu', '150-184', '174.967', 175, '174.94077'),
    (72, 'Hf', '154-186', '178.49', 179, '178.94582'),
    (73, 'Ta', '156-188', '180.9479', 181, '180.948'),
    (74, 'W', '158-190', '183.84', 184, '183.95093'),
    (75, 'Re', '160-192', '186.207', 186, '185.95499'),
    (76, 'Os', '162-196', '190.23', 190, '189.95845'),
    (77, 'Ir', '165-199', '192.217', 192, '191.9626'),
    (78, 'Pt', '168-202', '195.078', 195, '194.96477'),
    (79, 'Au', '171-205', '196.96655', 197, '196.96655'),
    (80, 'Hg', '175-208', '200.59', 201, '200.97029'),
    (81, 'Tl', '177-210', '204.3833', 204, '203.97385'),
    (82, 'Pb', '181-214', '207.2', 207, '206.97588'),
    (83, 'Bi', '185-216', '208.98038', 209, '208.98038'),
    (84, 'Po', '190-218', None, 209, '208.98242'),
    (85, 'At', '193-223', None, 210, '209.98714'),
    (86, 'Rn', '196-228', None, 222, '222.01758'),
    (87, 'Fr', '200-232', None, 223, '223.01973'),
    (88, 'Ra', '203-234', None, 226, '226.0254'),
    (89, 'Ac', '207-236', None, 227, '227.02774'),
    (90, 'Th', '210-238', '232.0381', 232, '232.03806'),
    (91, 'Pa', '213-240', '231.03587', 231, '231.03587'),
    (92, 'U', '218-242', '238.02892', 238, '238.05078'),
    (93, 'Np', '225-244', None, 237, '237.04817'),
    (94, 'Pu', '228-247', None, 244, '244.0642'),
    (95, 'Am', '231-249', None, 243, '243.06137'),
    (96, 'Cm', '233-252', None, 247, '247.07034'),
    (97, 'Bk', '235-254', None, 247, '247.0703'),
    (98, 'Cf', '237-256', None, 251, '251.07957'),
    (99, 'Es', '240-257', None, 252, '252.08298'),
    (100, 'Fm', '242-259', None, 257, '257.0951'),
    (101, 'Md', '245-260', None, 258, '258.09842'),
    (102, 'No', '249-262', None, 259, '259.101'),
    (103, 'Lr', '251-263', None, 262, '262.10968'),
    (104, 'Rf', '253-263,266-268', None, 267, '267.12152'),
]

# Entries whose mass and composition are fixed regardless of the data set:
# (element, mass number): (relative mass, composition in percent).
OVERRIDES = {
    (1, 1): ('1.007825', '99.9885'),
    (1, 2): ('2.0141017', '0.0115'),
    (1, 3): ('3.0160494', '0'),
    (1, 4): ('4.02783', '0'),
    (6, 12): ('12', '98.93'),
    (6, 13): ('13.003355', '1.07'),
    (6, 14): ('14.003242', '0'),
    (7, 14): ('14.003074', '99.632'),
    (7, 15): ('15.000109', '0.368'),
    (8, 16): ('15.994915', '99.757'),
    (8, 17): ('16.999132', '0.038'),
    (8, 18): ('17.99916', '0.205'),
    (17, 35): ('34.968853', '75.78'),
    (17, 37): ('36.965904', '24.22'),
    (26, 54): ('53.939613', '5.845'),
    (26, 56): ('55.93494', '91.754'),
    (26, 57): ('56.9354', '2.119'),
    (26, 58): ('57.93328', '0.282'),
    (28, 58): ('57.93535', '68.0769'),
    (28, 59): ('58.934353', '0'),
    (28, 60): ('59.93079', '26.2231'),
    (29, 63): ('62.9296', '69.17'),
    (29, 64): ('63.929768', '0'),
    (29, 65): ('64.927795', '30.83'),
    (35, 79): ('78.918335', '50.69'),
    (35, 80): ('79.91853', '0'),
    (35, 81): ('80.91629', '49.31'),
    (43, 97): ('96.906364', '0'),
    (43, 98): ('97.90722', '0'),
    (43, 99): ('98.90626', '0'),
    (92, 234): ('234.04094', '0.0055'),
    (92, 235): ('235.04393', '0.72'),
    (92, 238): ('238.05078', '99.2745'),
    (104, 263): ('263.11255', '0'),
    (104, 266): ('266.11795', '0'),
    (104, 267): ('267.12152', '0'),
}

# Figures the generated table must reproduce.
EXPECTED_ISOTOPES = 2882
EXPECTED_WEIGHT_ENTRIES = 84
EXPECTED_NATURAL = 288

CML_NS = '{http://www.xml-cml.org/schema}'


def f32(text):
    return struct.unpack('<f', struct.pack('<f', float(text)))[0]


def mass_numbers(runs):
    result = []
    for run in runs.split(','):
        lo, hi = (int(x) for x in run.split('-'))
        result.extend(range(lo, hi + 1))
    return result


def cpp_float(text):
    text = text.strip()
    if '.' not in text and 'e' not in text.lower():
        text += '.0'
    return text + 'f'


def read_data_set(path):
    """{(element, mass number): (mass text, composition text or None)}"""
    data = {}
    root = ET.parse(path).getroot()
    for isotope in root.iter(CML_NS + 'isotope'):
        fields = {}
        for scalar in isotope.findall(CML_NS + 'scalar'):
            fields[scalar.get('dictRef')] = (scalar.text or '').strip()
        if 'bo:atomicNumber' not in fields or 'bo:exactMass' not in fields:
            continue
        key = (int(fields['bo:atomicNumber']), int(isotope.get('number')))
        data[key] = (fields['bo:exactMass'], fields.get('bo:relativeAbundance') or None)
    return data


def fail(message):
    sys.stderr.write('gen_isotopes: %s\n' % message)
    sys.exit(1)


def build(data):
    weights = []   # (element, weight isotope, weight text)
    isotopes = []  # (element, mass number, mass text, composition text)
    for z, symbol, runs, weight, default, default_mass in ELEMENTS:
        weights.append((z, -1 if weight is not None else default, weight or '0'))
        for a in mass_numbers(runs):
            if (z, a) in OVERRIDES:
                mass, comp = OVERRIDES[(z, a)]
            else:
                if (z, a) not in data:
                    fail('isotope %s %d is missing from the data set' % (symbol, a))
                mass, comp = data[(z, a)]
                comp = comp or '0'
            if a == default:
                mass = default_mass
            isotopes.append((z, a, mass, comp))
    return weights, isotopes


def check(weights, isotopes):
    if len(isotopes) != EXPECTED_ISOTOPES:
        fail('%d isotopes instead of %d' % (len(isotopes), EXPECTED_ISOTOPES))
    with_weight = sum(1 for w in weights if w[1] == -1)
    if with_weight != EXPECTED_WEIGHT_ENTRIES:
        fail('%d standard weights instead of %d' % (with_weight, EXPECTED_WEIGHT_ENTRIES))
    natural = sum(1 for i in isotopes if f32(i[3]) != 0)
    if natural != EXPECTED_NATURAL:
        fail('%d natural isotopes instead of %d' % (natural, EXPECTED_NATURAL))
    for (z, symbol, runs, weight, default, default_mass), (_, windex, wtext) in zip(ELEMENTS, weights):
        own = [i for i in isotopes if i[0] == z]
        total = sum(f32(i[3]) for i in own)
        if weight is not None and abs(total - 100) > 0.01:
            fail('compositions of %s add up to %f' % (symbol, total))
        if weight is None and total != 0:
            fail('%s has no standard weight but a natural isotope' % symbol)
        # The default isotope is the one nearest the standard weight (lower
        # mass number on a tie), or the isotope that stands for the weight.
        if weight is None:
            chosen = windex
        else:
            w = f32(wtext)
            chosen, best = -1, 1000000.0
            for _, a, mass, _ in own:
                d = abs(f32(mass) - w)
                if best > d:
                    chosen, best = a, d
        if chosen != default:
            fail('default isotope of %s comes out as %d instead of %d' % (symbol, chosen, default))


def write(path, source, weights, isotopes):
    out = []
    out.append('// Generated by scripts/gen_isotopes.py from %s; do not edit.' % os.path.basename(source))
    out.append('// Relative isotopic masses and natural compositions (percent); the standard')
    out.append('// atomic weights and default isotopes are the values the toolkit is fixed to.')
    out.append('')
    out.append('#include "molecule/element_isotopes_data.h"')
    out.append('')
    out.append('namespace tavrel')
    out.append('{')
    out.append('')
    out.append('const ElementWeightRow element_weight_rows[ELEMENT_WEIGHT_ROW_COUNT] = {')
    for z, windex, wtext in weights:
        out.append('    {%d, %d, %s},' % (z, windex, cpp_float(wtext)))
    out.append('};')
    out.append('')
    out.append('const ElementIsotopeRow element_isotope_rows[ELEMENT_ISOTOPE_ROW_COUNT] = {')
    for z, a, mass, comp in isotopes:
        out.append('    {%d, %d, %s, %s},' % (z, a, cpp_float(mass), cpp_float(comp)))
    out.append('};')
    out.append('')
    out.append('} // namespace tavrel')
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_XML
    target = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_OUT
    weights, isotopes = build(read_data_set(source))
    check(weights, isotopes)
    write(target, source, weights, isotopes)


if __name__ == '__main__':
    main()
