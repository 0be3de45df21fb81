// Reads the panel developers' declarations with Debian's TypeScript compiler and prints, as
// JSON, what they promise of each answer: for every `invoke` overload the type its promise
// fulfils with, and for every event of `EventPayloads` its payload type, each as a plain
// description that a test can hold a real answer to (tests/e2e/test_declared_answers.py).
//
//   node shapes.js <declarations.d.ts>
//
// A description is {"t": "string" | "number" | "boolean" | "null" | "ArrayBuffer"},
// {"t": "literal", "v": value}, {"t": "array", "of": d}, {"t": "union", "of": [d, ...]},
// {"t": "object", "members": {name: {"optional": bool, "type": d}}} or {"t": "ref", "id": n},
// which stands for definitions[n] (types that hold themselves, such as menu items).
'use strict';

const path = require('path');
let ts;
try {
  ts = require('typescript');
} catch (_) {
  ts = require('/usr/share/nodejs/typescript');
}

function fail(text) {
  process.stderr.write(text + '\n');
  process.exit(1);
}

const file = path.resolve(process.argv[2] || fail('usage: node shapes.js <declarations.d.ts>'));
const program = ts.createProgram([file], {
  strict: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2020,
  lib: ['lib.es2020.d.ts', 'lib.dom.d.ts'],
  types: [],
});
const faults = ts.getPreEmitDiagnostics(program);
if (faults.length > 0) {
  fail(faults.map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n')).join('\n'));
}
const checker = program.getTypeChecker();
const source = program.getSourceFile(file);

// The interface `name` of the namespace VimelDesktop.
function declared(name) {
  let found = null;
  source.forEachChild(function visit(node) {
    if (ts.isModuleDeclaration(node) && node.name.text === 'VimelDesktop' && node.body) {
      node.body.forEachChild((member) => {
        if (ts.isInterfaceDeclaration(member) && member.name.text === name) found = member;
      });
    }
  });
  if (!found) fail('the declarations have no VimelDesktop.' + name);
  return checker.getTypeAtLocation(found);
}

const definitions = [];
const defined = new Map();  // type -> its number in definitions, for object and union types

function describe(type) {
  const flags = type.flags;
  if (flags & ts.TypeFlags.String) return {t: 'string'};
  if (flags & ts.TypeFlags.Number) return {t: 'number'};
  if (flags & ts.TypeFlags.Boolean) return {t: 'boolean'};
  if (flags & ts.TypeFlags.Null) return {t: 'null'};
  if (flags & ts.TypeFlags.StringLiteral) return {t: 'literal', v: type.value};
  if (flags & ts.TypeFlags.NumberLiteral) return {t: 'literal', v: type.value};
  if (flags & ts.TypeFlags.BooleanLiteral) return {t: 'literal', v: type.intrinsicName === 'true'};
  if (defined.has(type)) return {t: 'ref', id: defined.get(type)};
  if (flags & ts.TypeFlags.Union) return define(type, () => ({t: 'union', of: type.types.map(describe)}));
  if (flags & ts.TypeFlags.Object) {
    if (checker.isArrayType(type)) return {t: 'array', of: describe(checker.getTypeArguments(type)[0])};
    const symbol = type.getSymbol();
    if (symbol && symbol.getName() === 'ArrayBuffer') return {t: 'ArrayBuffer'};
    return define(type, () => {
      const members = {};
      for (const property of checker.getPropertiesOfType(type)) {
        const where = property.valueDeclaration || property.declarations[0];
        members[property.getName()] = {
          optional: (property.flags & ts.SymbolFlags.Optional) !== 0,
          type: describe(checker.getTypeOfSymbolAtLocation(property, where)),
        };
      }
      return {t: 'object', members: members};
    });
  }
  fail('no description for the type ' + checker.typeToString(type));
}

// Object and union types are described once, in definitions, and referred to by number, so
// that a type that holds itself ends.
function define(type, make) {
  const id = definitions.length;
  definitions.push(null);
  defined.set(type, id);
  definitions[id] = make();
  return {t: 'ref', id: id};
}

const pageApi = declared('PageApi');
const invoke = checker.getPropertyOfType(pageApi, 'invoke');
const answers = {};
for (const signature of checker.getSignaturesOfType(
         checker.getTypeOfSymbolAtLocation(invoke, invoke.valueDeclaration), ts.SignatureKind.Call)) {
  const command = checker.getTypeOfSymbolAtLocation(signature.parameters[0], signature.declaration);
  if (!(command.flags & ts.TypeFlags.StringLiteral)) fail('an invoke overload without a command name');
  const promise = signature.getReturnType();
  const symbol = promise.getSymbol();
  if (!symbol || symbol.getName() !== 'Promise') fail(command.value + ' does not answer a promise');
  answers[command.value] = describe(checker.getTypeArguments(promise)[0]);
}

const events = {};
for (const property of checker.getPropertiesOfType(declared('EventPayloads'))) {
  events[property.getName()] =
      describe(checker.getTypeOfSymbolAtLocation(property, property.valueDeclaration));
}

process.stdout.write(JSON.stringify({answers: answers, events: events, definitions: definitions}));
