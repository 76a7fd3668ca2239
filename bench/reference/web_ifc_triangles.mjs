// Opens an IFC file with web-ifc (another IFC engine, a measuring stick for brelo's IFC rows of
// bench/process_rows.py) and prints the triangles of every mesh it draws, each placed geometry
// counted. web-ifc is looked for under WEB_IFC_DIR (scripts/install-deps --bench puts it in
// build/web-ifc).
//
//   WEB_IFC_DIR=build/web-ifc node bench/reference/web_ifc_triangles.mjs MODEL.ifc
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const dir = path.resolve(process.env.WEB_IFC_DIR ?? "build/web-ifc");
const require = createRequire(path.join(dir, "package.json"));
const WebIFC = require("web-ifc");

const api = new WebIFC.IfcAPI();
await api.Init(undefined, true);
const model = api.OpenModel(new Uint8Array(readFileSync(process.argv[2])));
let meshes = 0;
let triangles = 0;
api.StreamAllMeshes(model, (mesh) => {
  meshes += 1;
  const placed = mesh.geometries;
  for (let i = 0; i < placed.size(); i++) {
    const geometry = api.GetGeometry(model, placed.get(i).geometryExpressID);
    triangles += geometry.GetIndexDataSize() / 3;
    geometry.delete();
  }
});
api.CloseModel(model);
console.log(`${meshes} meshes, ${triangles} triangles`);
