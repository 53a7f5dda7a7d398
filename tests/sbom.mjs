// SPDX-FileCopyrightText: 2026 The nimi developers
// SPDX-License-Identifier: MIT
//
// Checks CycloneDX 1.5 JSON documents against the schema that the npm
// package @cyclonedx/cyclonedx-library ships, offline, with ajv:
//     node tests/sbom.mjs FILE...
// Prints what is wrong with each invalid one and exits with 1.
import Ajv from 'ajv';
import addFormats from 'ajv-formats';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);
const schemas = join(dirname(require.resolve('@cyclonedx/cyclonedx-library/package.json')), 'res', 'schema');
const load = (name) => JSON.parse(readFileSync(join(schemas, name), 'utf8'));

// The BOM schema refers to its two companions by their file names.
const ajv = new Ajv({ strict: false, allErrors: true });
addFormats(ajv);
// Formats of the schema that ajv-formats does not check; taken as given.
for (const format of ['iri-reference', 'idn-email']) {
    ajv.addFormat(format, true);
}
for (const name of ['spdx.SNAPSHOT.schema.json', 'jsf-0.82.SNAPSHOT.schema.json']) {
    ajv.addSchema({ ...load(name), $id: `http://cyclonedx.org/schema/${name}` });
}
const validate = ajv.compile(load('bom-1.5.SNAPSHOT.schema.json'));

let failed = false;
for (const file of process.argv.slice(2)) {
    const document = JSON.parse(readFileSync(file, 'utf8'));
    if (document.specVersion !== '1.5' || !validate(document)) {
        failed = true;
        console.log(`${file}: not a valid CycloneDX 1.5 document`);
        for (const error of validate.errors ?? [{ instancePath: '/specVersion', message: 'is not 1.5' }]) {
            console.log(`  ${error.instancePath || '/'} ${error.message}`);
        }
    }
}
process.exit(failed ? 1 : 0);
