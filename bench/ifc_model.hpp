/*
 * Builds IFC4 STEP text in memory for the benchmarks. IfcWriter numbers each entity as it appends
 * it and returns that number, so every later entity refers to earlier ones by those ids and the
 * text is written in one pass with no fix-ups. Each generator first calls begin_model, which
 * writes the header and the shared origin, directions, world placement and context. It then adds
 * its own project and site, its products and the relationships that tie them to the spatial tree,
 * and closes the DATA section. make_ifc_model takes its sizes from an IfcModelCounts; the sheet,
 * sphere and chair models take plain counts, and no generator draws on randomness, so equal counts
 * give equal text.
 */
#pragma once
// A generated IFC4 building model of a chosen size, for the IFC benchmarks: a project, a site,
// buildings of storeys full of walls (extruded rectangles with local placements), openings
// voiding them, windows placed as mapped items of one shared representation, furniture as
// triangulated face sets, styled items, property sets (some shared by many objects) and the
// relationships that tie them to the spatial tree, in the proportions of real exports.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace brelo::bench {

// Sizes for make_ifc_model. walls sets the number of storeys, since storeys are added until every
// wall is placed; openings, windows and furniture are hung on walls, and the remaining fields add
// products on the site.
struct IfcModelCounts {
  std::size_t walls = 0;
  // Openings go only on walls whose index modulo 5 is 0 or 1, so at most two fifths of the walls
  // get one.
  std::size_t openings = 0;   // each voids one wall
  // A window needs, in addition, an index divisible by 4: indexes 0 and 16 of every 20, at most
  // one wall in ten.
  std::size_t windows = 0;    // each fills one opening, a mapped item of the window type
  // Furniture goes on walls whose index modulo 5 is 4, so at most one wall in five.
  std::size_t furniture = 0;  // triangulated face sets
  // Walls sit on a grid of 20 per row, 5000 mm apart, so 200 walls fill 10 rows on each storey.
  std::size_t walls_per_storey = 200;
  std::size_t mapped_furniture = 0;  // mapped items of one chair representation
  std::size_t linear = 0;            // products placed by distance along one alignment
  std::size_t terrain_tiles = 0;     // triangulated surfaces of 31 x 31 points on the site
  // Tanks as advanced B-reps on the site, five faces each: a cylindrical side, two planar
  // disks and two bicubic B-spline patches.
  std::size_t advanced_breps = 0;
};

// The advanced-face model: 2,000 tanks of five advanced faces, 10,000 faces in all.
inline IfcModelCounts advanced_face_counts() {
  // Value-initialised, so every count is zero: no walls and hence no storeys, only the tanks on
  // the site.
  IfcModelCounts c{};
  c.advanced_breps = 2000;
  return c;
}

// The end-to-end model: 50,000 walls, 20,000 openings, 5,000 windows, 10,000 mapped items,
// 1,000 linear placements, property sets shared by a storey's walls, terrain up to ~300 MB.
inline IfcModelCounts end_to_end_counts() {
  // Positional, in field order: walls, openings, windows, furniture, walls_per_storey,
  // mapped_furniture, linear, terrain_tiles. 50,000 walls at 200 a storey make 250 storeys.
  IfcModelCounts c{50000, 20000, 5000, 10000, 200, 5000, 1000, 0};
  // 3,700 tiles at 75 a row cover 50 rows, the last of them partly filled.
  c.terrain_tiles = 3700;
  return c;
}

// Counts in the proportions of the end-to-end model, scaled so the text is about `bytes`.
inline IfcModelCounts counts_for_bytes(std::size_t bytes) {
  // About 1.6 kB of text per wall with its share of the rest (measured on the generator).
  const std::size_t walls = bytes / 1590 + 1;
  // The fractions match the caps the wall loop sets, so every requested opening, window and piece
  // of furniture is placed. For 1,590,000 bytes: 1,001 walls, 400 openings, 100 windows, 200
  // furniture.
  return {walls, walls * 2 / 5, walls / 10, walls / 5, 200, 0, 0, 0};
}

// Accumulates the STEP text and hands out entity numbers in the order entities are added; take()
// moves the text out, leaving the writer empty.
class IfcWriter {
 public:
  explicit IfcWriter(std::size_t reserve) { out_.reserve(reserve); }
  std::string take() { return std::move(out_); }

  // Appends "#n=" + body + ";\n" and returns n.
  std::size_t add(const char* fmt, auto... args) {
    // Ids start at 1 and each add takes the next one. Arguments are evaluated before the call, so
    // an add nested in another's arguments gets the lower number.
    const std::size_t id = next_++;
    char buf[1024];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    out_ += '#';
    out_ += std::to_string(id);
    out_ += '=';
    // Bodies under 1024 bytes go straight from the stack buffer.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
      out_.append(buf, static_cast<std::size_t>(n));
    } else if (n > 0) {
      std::string big(static_cast<std::size_t>(n) + 1, '\0');
      std::snprintf(big.data(), big.size(), fmt, args...);
      out_.append(big.data(), static_cast<std::size_t>(n));
    }
    out_ += ";\n";
    return id;
  }
  // Appends text as it stands, with no number; used for the header and the closing lines.
  void raw(const std::string& s) { out_ += s; }
  std::size_t size() const { return out_.size(); }

 private:
  std::string out_;
  std::size_t next_ = 1;
};

// A GlobalId of 22 characters from a number.
inline std::string guid(std::size_t n) {
  // 64 characters, one for each base-64 digit.
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
  std::string g(22, '0');
  // Writes base-64 digits from the right and leaves the rest as '0': n = 65 gives digits 1,1 in
  // the last two places, and n = 0 gives 22 zeros. Callers pass ++g, so each object's id differs
  // from the others'.
  for (int i = 21; i >= 0 && n > 0; --i, n /= 64) g[static_cast<std::size_t>(i)] = kAlphabet[n % 64];
  return g;
}

// "(#a,#b,...)" for a STEP list of references; an empty vector gives "()".
inline std::string ref_list(const std::vector<std::size_t>& ids) {
  std::string s = "(";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) s += ',';
    s += '#';
    s += std::to_string(ids[i]);
  }
  return s + ")";
}

// What every generated file starts with: the header, naming the file, and the world
// placement and model context the items stand in.
// The body of a product: a closed shell of `faces` as an advanced B-rep, in `context`.
inline std::size_t advanced_brep_shape(IfcWriter& w, std::size_t context, const std::vector<std::size_t>& faces) {
  // The shell lists the faces in the order given; the chain shell, B-rep, representation, product
  // shape is the one every advanced-face model uses.
  const std::size_t shell = w.add("IFCCLOSEDSHELL(%s)", ref_list(faces).c_str());
  const std::size_t brep = w.add("IFCADVANCEDBREP(#%zu)", shell);
  const std::size_t rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','AdvancedBrep',(#%zu))", context, brep);
  return w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", rep);
}

// Ids from begin_model that later geometry points at: the up and x directions, the world placement
// and the model context.
struct ModelStart {
  std::size_t zdir;
  std::size_t xdir;
  std::size_t world;
  std::size_t context;
};

inline ModelStart begin_model(IfcWriter& w, const std::string& file_name) {
  // Opens the DATA section, which each generator must close with "ENDSEC;" and the end line once
  // all entities are added.
  w.raw(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n"
      "FILE_NAME('" +
      file_name +
      "','2026-01-01T00:00:00',('bench'),('brelo'),'gen','brelo bench generator','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n");
  // In a fresh writer these five take ids #1 to #5.
  const std::size_t origin = w.add("IFCCARTESIANPOINT((0.,0.,0.))");
  const std::size_t zdir = w.add("IFCDIRECTION((0.,0.,1.))");
  const std::size_t xdir = w.add("IFCDIRECTION((1.,0.,0.))");
  const std::size_t world = w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", origin, zdir, xdir);
  const std::size_t context = w.add("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#%zu,$)", world);
  return {zdir, xdir, world, context};
}

inline std::string make_ifc_model(const IfcModelCounts& c, std::size_t reserve = 0) {
  // reserve only pre-sizes the string; 0 leaves growth to the string itself.
  IfcWriter w(reserve);
  // Counter for guid; every ++g gives the next object a new GlobalId.
  std::size_t g = 0;
  const auto [zdir, xdir, world, context] = begin_model(w, "model.ifc");
  const std::size_t person = w.add("IFCPERSON($,'Doe','Jane',$,$,$,$,$)");
  const std::size_t org = w.add("IFCORGANIZATION($,'brelo',$,$,$)");
  const std::size_t po = w.add("IFCPERSONANDORGANIZATION(#%zu,#%zu,$)", person, org);
  const std::size_t app = w.add("IFCAPPLICATION(#%zu,'1.0','brelo bench generator','gen')", org);
  const std::size_t owner = w.add("IFCOWNERHISTORY(#%zu,#%zu,$,.ADDED.,$,$,$,1700000000)", po, app);
  const std::size_t mm = w.add("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
  const std::size_t rad = w.add("IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.)");
  const std::size_t units = w.add("IFCUNITASSIGNMENT((#%zu,#%zu))", mm, rad);
  const std::size_t project = w.add("IFCPROJECT('%s',#%zu,'Bench project',$,$,$,$,(#%zu),#%zu)",
                                    guid(++g).c_str(), owner, context, units);
  // The site's placement is absolute; the building's and each storey's are relative to it, and
  // each wall's to its storey.
  const std::size_t site_place = w.add("IFCLOCALPLACEMENT($,#%zu)", world);
  const std::size_t site = w.add("IFCSITE('%s',#%zu,'Site',$,$,#%zu,$,$,.ELEMENT.,$,$,$,$,$)",
                                 guid(++g).c_str(), owner, site_place);
  w.add("IFCRELAGGREGATES('%s',#%zu,$,$,#%zu,(#%zu))", guid(++g).c_str(), owner, project, site);
  const std::size_t building_place = w.add("IFCLOCALPLACEMENT(#%zu,#%zu)", site_place, world);
  const std::size_t building = w.add("IFCBUILDING('%s',#%zu,'Building',$,$,#%zu,$,$,.ELEMENT.,$,$,$)",
                                     guid(++g).c_str(), owner, building_place);
  w.add("IFCRELAGGREGATES('%s',#%zu,$,$,#%zu,(#%zu))", guid(++g).c_str(), owner, site, building);

  // Shared things: a property set shared by every wall of a storey, colours, the window type.
  const std::size_t grey = w.add("IFCCOLOURRGB($,0.7,0.7,0.7)");
  const std::size_t rendering = w.add("IFCSURFACESTYLERENDERING(#%zu,0.,$,$,$,$,$,$,.NOTDEFINED.)", grey);
  const std::size_t surface_style = w.add("IFCSURFACESTYLE('Wall',.BOTH.,(#%zu))", rendering);
  const std::size_t window_profile = w.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1200.,80.)");
  const std::size_t window_solid = w.add("IFCEXTRUDEDAREASOLID(#%zu,#%zu,#%zu,1500.)", window_profile, world, zdir);
  const std::size_t window_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','SweptSolid',(#%zu))", context, window_solid);
  // One representation map for all windows; each window refers to it through its own mapped item.
  const std::size_t window_map = w.add("IFCREPRESENTATIONMAP(#%zu,#%zu)", world, window_rep);

  std::vector<std::size_t> storey_ids;
  std::size_t wall_index = 0;
  std::size_t openings_left = c.openings;
  std::size_t windows_left = c.windows;
  std::size_t furniture_left = c.furniture;
  // Adds storeys until every wall is placed; the last storey may hold fewer than walls_per_storey.
  for (std::size_t storey_no = 0; wall_index < c.walls; ++storey_no) {
    // Storeys stand 3000 mm apart: storey 2 has its origin and elevation at 6000.
    const std::size_t level = w.add("IFCCARTESIANPOINT((0.,0.,%zu.))", storey_no * 3000);
    const std::size_t level_axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,$,$)", level);
    const std::size_t storey_place = w.add("IFCLOCALPLACEMENT(#%zu,#%zu)", building_place, level_axes);
    const std::size_t storey = w.add("IFCBUILDINGSTOREY('%s',#%zu,'Level %zu',$,$,#%zu,$,$,.ELEMENT.,%zu.)",
                                     guid(++g).c_str(), owner, storey_no, storey_place, storey_no * 3000);
    storey_ids.push_back(storey);
    // Made once per storey and attached below to all that storey's walls by one relationship.
    const std::size_t fire = w.add("IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI60'),$)");
    const std::size_t ext = w.add("IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.F.),$)");
    const std::size_t shared_pset = w.add("IFCPROPERTYSET('%s',#%zu,'Pset_WallCommon',$,(#%zu,#%zu))",
                                          guid(++g).c_str(), owner, fire, ext);
    std::vector<std::size_t> contained;
    std::vector<std::size_t> walls_here;
    for (std::size_t k = 0; k < c.walls_per_storey && wall_index < c.walls; ++k, ++wall_index) {
      // Wall k of a storey sits at column k % 20 and row k / 20: k = 45 goes to (25000, 10000).
      const double x = static_cast<double>(k % 20) * 5000.0;
      const double y = static_cast<double>(k / 20) * 5000.0;
      const std::size_t p = w.add("IFCCARTESIANPOINT((%.1f,%.1f,0.))", x, y);
      // Every wall's axis points along (0.6, 0.8), a unit direction at an angle to the grid.
      const std::size_t d = w.add("IFCDIRECTION((%.6f,%.6f,0.))", 0.6, 0.8);
      const std::size_t axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", p, zdir, d);
      const std::size_t place = w.add("IFCLOCALPLACEMENT(#%zu,#%zu)", storey_place, axes);
      // The profile's centre is offset by half its size, so the 5000 × 200 rectangle starts at the
      // wall's placement.
      const std::size_t p2 = w.add("IFCCARTESIANPOINT((2500.,100.))");
      const std::size_t axes2 = w.add("IFCAXIS2PLACEMENT2D(#%zu,$)", p2);
      const std::size_t profile = w.add("IFCRECTANGLEPROFILEDEF(.AREA.,'Wall %zu',#%zu,5000.,200.)", wall_index, axes2);
      const std::size_t solid = w.add("IFCEXTRUDEDAREASOLID(#%zu,#%zu,#%zu,3000.)", profile, world, zdir);
      // Styles the wall's solid with the shared grey surface style.
      w.add("IFCSTYLEDITEM(#%zu,(#%zu),$)", solid, surface_style);
      const std::size_t rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','SweptSolid',(#%zu))", context, solid);
      const std::size_t axis_start = w.add("IFCCARTESIANPOINT((0.,0.))");
      const std::size_t axis_end = w.add("IFCCARTESIANPOINT((5000.,0.))");
      const std::size_t axis_line = w.add("IFCPOLYLINE((#%zu,#%zu))", axis_start, axis_end);
      const std::size_t axis_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Axis','Curve2D',(#%zu))", context, axis_line);
      // Each wall carries an axis and a body representation, the two a typical wall export has.
      const std::size_t shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu,#%zu))", axis_rep, rep);
      const std::size_t wall = w.add("IFCWALL('%s',#%zu,'Basic Wall:Interior - 200mm:%zu',$,'Basic Wall',#%zu,#%zu,'%zu',.STANDARD.)",
                                     guid(++g).c_str(), owner, wall_index, place, shape, wall_index);
      contained.push_back(wall);
      walls_here.push_back(wall);
      const std::size_t len = w.add("IFCQUANTITYLENGTH('Length',$,$,5000.,$)");
      const std::size_t area = w.add("IFCQUANTITYAREA('NetSideArea',$,$,15.,$)");
      // Unlike the shared property set, each wall gets its own quantity set and relationship.
      const std::size_t qto = w.add("IFCELEMENTQUANTITY('%s',#%zu,'Qto_WallBaseQuantities',$,$,(#%zu,#%zu))",
                                    guid(++g).c_str(), owner, len, area);
      w.add("IFCRELDEFINESBYPROPERTIES('%s',#%zu,$,$,(#%zu),#%zu)", guid(++g).c_str(), owner, wall, qto);

      // Openings go on walls 0, 1, 5, 6, 10, 11 and so on until the requested number runs out.
      if (openings_left > 0 && wall_index % 5 < 2) {
        --openings_left;
        const std::size_t op = w.add("IFCCARTESIANPOINT((1000.,-10.,900.))");
        const std::size_t op_axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,$,$)", op);
        // The opening's placement is relative to its wall's, so it moves with the wall.
        const std::size_t op_place = w.add("IFCLOCALPLACEMENT(#%zu,#%zu)", place, op_axes);
        // 220 mm deep, wider than the 200 mm wall, so the void passes through it.
        const std::size_t op_profile = w.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1200.,220.)");
        const std::size_t op_solid = w.add("IFCEXTRUDEDAREASOLID(#%zu,#%zu,#%zu,1500.)", op_profile, world, zdir);
        const std::size_t op_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','SweptSolid',(#%zu))", context, op_solid);
        const std::size_t op_shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", op_rep);
        const std::size_t opening = w.add("IFCOPENINGELEMENT('%s',#%zu,'Opening',$,$,#%zu,#%zu,$,.OPENING.)",
                                          guid(++g).c_str(), owner, op_place, op_shape);
        w.add("IFCRELVOIDSELEMENT('%s',#%zu,$,$,#%zu,#%zu)", guid(++g).c_str(), owner, wall, opening);
        // Only inside an opening's branch, so a window always fills an opening; of walls with an
        // opening, those whose index is divisible by 4 get one.
        if (windows_left > 0 && wall_index % 4 == 0) {
          --windows_left;
          const std::size_t op_origin = w.add("IFCCARTESIANPOINT((0.,0.,0.))");
          // Scale 1 at the origin: the window's geometry is the map's, placed by the opening's
          // placement.
          const std::size_t xf = w.add("IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#%zu,1.,$)", op_origin);
          const std::size_t mapped = w.add("IFCMAPPEDITEM(#%zu,#%zu)", window_map, xf);
          const std::size_t win_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','MappedRepresentation',(#%zu))", context, mapped);
          const std::size_t win_shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", win_rep);
          const std::size_t window = w.add("IFCWINDOW('%s',#%zu,'Window',$,$,#%zu,#%zu,$,1500.,1200.,.WINDOW.,.SINGLE_PANEL.,$)",
                                           guid(++g).c_str(), owner, op_place, win_shape);
          w.add("IFCRELFILLSELEMENT('%s',#%zu,$,$,#%zu,#%zu)", guid(++g).c_str(), owner, opening, window);
          // Windows join the storey's contained list; openings are tied to their walls by the
          // voids relationship instead.
          contained.push_back(window);
        }
      }
      // Furniture goes on walls 4, 9, 14 and so on, reusing the wall's placement.
      if (furniture_left > 0 && wall_index % 5 == 4) {
        --furniture_left;
        std::string coords = "(";
        // 24 points on a 4 × 3 × 2 grid: x steps by 100, y by 80 and z by 450; point 13 is (100,
        // 0, 450).
        for (int i = 0; i < 24; ++i) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "%s(%.2f,%.2f,%.2f)", i ? "," : "", 100.0 * (i % 4), 80.0 * (i / 4 % 3),
                        450.0 * (i / 12));
          coords += buf;
        }
        coords += ")";
        const std::size_t list = w.add("IFCCARTESIANPOINTLIST3D(%s,$)", coords.c_str());
        std::string tris = "(";
        // 40 triangles of three consecutive indices that cycle through 1 to 24; the highest index
        // used is 24, the last point.
        for (int i = 0; i < 40; ++i) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%s(%d,%d,%d)", i ? "," : "", 1 + i % 22, 2 + i % 22, 3 + i % 22);
          tris += buf;
        }
        tris += ")";
        const std::size_t faces = w.add("IFCTRIANGULATEDFACESET(#%zu,$,.T.,%s,$)", list, tris.c_str());
        const std::size_t f_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','Tessellation',(#%zu))", context, faces);
        const std::size_t f_shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", f_rep);
        const std::size_t chair = w.add("IFCFURNISHINGELEMENT('%s',#%zu,'Chair',$,$,#%zu,#%zu,$)",
                                        guid(++g).c_str(), owner, place, f_shape);
        contained.push_back(chair);
      }
    }
    // One relationship ties the shared property set to every wall of the storey.
    w.add("IFCRELDEFINESBYPROPERTIES('%s',#%zu,$,$,%s,#%zu)", guid(++g).c_str(), owner,
          ref_list(walls_here).c_str(), shared_pset);
    w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',#%zu,$,$,%s,#%zu)", guid(++g).c_str(), owner,
          ref_list(contained).c_str(), storey);
  }
  // Added after the loop, since it needs the ids of all storeys.
  w.add("IFCRELAGGREGATES('%s',#%zu,$,$,#%zu,%s)", guid(++g).c_str(), owner, building, ref_list(storey_ids).c_str());

  std::vector<std::size_t> on_site;
  if (c.mapped_furniture > 0) {
    // A 450 mm cube, placed by every bench through one shared map.
    const std::size_t seat = w.add("IFCBLOCK(#%zu,450.,450.,450.)", world);
    const std::size_t seat_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','CSG',(#%zu))", context, seat);
    const std::size_t chair_map = w.add("IFCREPRESENTATIONMAP(#%zu,#%zu)", world, seat_rep);
    for (std::size_t i = 0; i < c.mapped_furniture; ++i) {
      // 100 benches per row, 1000 mm apart.
      const std::size_t at = w.add("IFCCARTESIANPOINT((%zu.,%zu.,0.))", (i % 100) * 1000, (i / 100) * 1000);
      const std::size_t xf = w.add("IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#%zu,1.,$)", at);
      const std::size_t mapped = w.add("IFCMAPPEDITEM(#%zu,#%zu)", chair_map, xf);
      const std::size_t rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','MappedRepresentation',(#%zu))", context, mapped);
      const std::size_t shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", rep);
      on_site.push_back(w.add("IFCFURNISHINGELEMENT('%s',#%zu,'Bench',$,$,#%zu,#%zu,$)", guid(++g).c_str(), owner,
                              site_place, shape));
    }
  }
  if (c.linear > 0) {
    // One straight alignment of 10 km; products stand along it by distance.
    const std::size_t start = w.add("IFCCARTESIANPOINT((0.,0.))");
    // 10,000,000 mm long, so every post stays on the alignment: the last of 1,000 posts stands at
    // 999 × 9000 + 500 = 8,991,500.
    const std::size_t line = w.add("IFCALIGNMENTHORIZONTALSEGMENT($,$,#%zu,0.5,0.,0.,10000000.,$,.LINE.)", start);
    const std::size_t segment = w.add("IFCALIGNMENTSEGMENT('%s',#%zu,$,$,$,#%zu,$,#%zu)", guid(++g).c_str(), owner,
                                      site_place, line);
    const std::size_t horizontal = w.add("IFCALIGNMENTHORIZONTAL('%s',#%zu,$,$,$,#%zu,$)", guid(++g).c_str(), owner, site_place);
    // The horizontal layout nests the segment and the alignment nests the layout; only the
    // alignment is contained in the site.
    w.add("IFCRELNESTS('%s',#%zu,$,$,#%zu,(#%zu))", guid(++g).c_str(), owner, horizontal, segment);
    const std::size_t alignment = w.add("IFCALIGNMENT('%s',#%zu,'Road',$,$,#%zu,$,$)", guid(++g).c_str(), owner, site_place);
    w.add("IFCRELNESTS('%s',#%zu,$,$,#%zu,(#%zu))", guid(++g).c_str(), owner, alignment, horizontal);
    on_site.push_back(alignment);
    // One post shape, shared by every post.
    const std::size_t post_profile = w.add("IFCCIRCLEPROFILEDEF(.AREA.,$,$,60.)");
    const std::size_t post = w.add("IFCEXTRUDEDAREASOLID(#%zu,#%zu,#%zu,1200.)", post_profile, world, zdir);
    const std::size_t post_rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','SweptSolid',(#%zu))", context, post);
    const std::size_t post_shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", post_rep);
    for (std::size_t i = 0; i < c.linear; ++i) {
      // Post i stands i × 9000 + 500 mm along the horizontal layout.
      const std::size_t at = w.add("IFCPOINTBYDISTANCEEXPRESSION(IFCNONNEGATIVELENGTHMEASURE(%zu.),$,$,$,#%zu)",
                                   i * 9000 + 500, horizontal);
      const std::size_t axes = w.add("IFCAXIS2PLACEMENTLINEAR(#%zu,$,$)", at);
      const std::size_t place = w.add("IFCLINEARPLACEMENT(#%zu,#%zu,$)", site_place, axes);
      on_site.push_back(w.add("IFCBUILDINGELEMENTPROXY('%s',#%zu,'Post',$,$,#%zu,#%zu,$,$)", guid(++g).c_str(), owner,
                              place, post_shape));
    }
  }
  for (std::size_t t = 0; t < c.terrain_tiles; ++t) {
    // A 31 x 31 grid of 3 m cells with gentle relief, two triangles per cell.
    constexpr int n = 31;
    // 75 tiles per row; a tile spans 30 cells of 3000 mm, which is 90000 mm, so neighbouring tiles
    // share their edge.
    const double x0 = static_cast<double>(t % 75) * 90000.0;
    const double y0 = static_cast<double>(t / 75) * 90000.0;
    std::string coords = "(";
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s(%.3f,%.3f,%.3f)", (i || j) ? "," : "", x0 + i * 3000.0, y0 + j * 3000.0,
                      1000.0 + 37.0 * ((i * 7 + j * 13 + static_cast<int>(t)) % 29));
        coords += buf;
      }
    }
    coords += ")";
    const std::size_t list = w.add("IFCCARTESIANPOINTLIST3D(%s,$)", coords.c_str());
    std::string tris = "(";
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        // Point indexes in the list start at 1. For cell (0,0), a = 1 gives triangles (1,2,33) and
        // (1,33,32), 30 × 30 × 2 = 1800 triangles a tile.
        const int a = j * n + i + 1;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s(%d,%d,%d),(%d,%d,%d)", (i || j) ? "," : "", a, a + 1, a + n + 1, a, a + n + 1,
                      a + n);
        tris += buf;
      }
    }
    tris += ")";
    const std::size_t faces = w.add("IFCTRIANGULATEDFACESET(#%zu,$,.T.,%s,$)", list, tris.c_str());
    const std::size_t rep = w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','Tessellation',(#%zu))", context, faces);
    const std::size_t shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", rep);
    on_site.push_back(w.add("IFCGEOGRAPHICELEMENT('%s',#%zu,'Terrain %zu',$,$,#%zu,#%zu,$,.TERRAIN.)", guid(++g).c_str(),
                            owner, t, site_place, shape));
  }
  for (std::size_t t = 0; t < c.advanced_breps; ++t) {
    // A cylinder of radius 500 and height 1000 with its circles' vertex at angle 0, and two
    // curved patches of 1000 x 1000 beside it, each bounded by four straight edges.
    const double x0 = static_cast<double>(t % 50) * 4000.0;
    // 50 tanks per row, 4000 mm apart.
    const double y0 = static_cast<double>(t / 50) * 4000.0;
    const std::size_t base = w.add("IFCCARTESIANPOINT((%.1f,%.1f,0.))", x0, y0);
    const std::size_t top = w.add("IFCCARTESIANPOINT((%.1f,%.1f,1000.))", x0, y0);
    const std::size_t base_axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", base, zdir, xdir);
    const std::size_t top_axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", top, zdir, xdir);
    const std::size_t c0 = w.add("IFCCIRCLE(#%zu,500.)", base_axes);
    const std::size_t c1 = w.add("IFCCIRCLE(#%zu,500.)", top_axes);
    // The single vertex of each circle lies on it at angle 0, 500 to the +x of the axis.
    const std::size_t p0 = w.add("IFCCARTESIANPOINT((%.1f,%.1f,0.))", x0 + 500.0, y0);
    const std::size_t p1 = w.add("IFCCARTESIANPOINT((%.1f,%.1f,1000.))", x0 + 500.0, y0);
    const std::size_t v0 = w.add("IFCVERTEXPOINT(#%zu)", p0);
    const std::size_t v1 = w.add("IFCVERTEXPOINT(#%zu)", p1);
    // Each circle is a closed edge from its vertex back to the same vertex.
    const std::size_t e0 = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", v0, v0, c0);
    const std::size_t e1 = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", v1, v1, c1);
    std::vector<std::size_t> faces;
    // Builds a one-edge loop and its bound; each call adds a new oriented edge, loop and bound,
    // even for the same edge.
    const auto bound = [&](std::size_t edge, bool along, bool outer) {
      const std::size_t oriented = w.add("IFCORIENTEDEDGE(*,*,#%zu,%s)", edge, along ? ".T." : ".F.");
      const std::size_t loop = w.add("IFCEDGELOOP((#%zu))", oriented);
      return w.add(outer ? "IFCFACEOUTERBOUND(#%zu,.T.)" : "IFCFACEBOUND(#%zu,.T.)", loop);
    };
    const std::size_t bottom_plane = w.add("IFCPLANE(#%zu)", base_axes);
    // The bottom disk runs the lower circle backwards and has face sense .F.; the top disk runs
    // the upper circle forwards.
    faces.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.F.)", bound(e0, false, true), bottom_plane));
    const std::size_t top_plane = w.add("IFCPLANE(#%zu)", top_axes);
    faces.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.T.)", bound(e1, true, true), top_plane));
    const std::size_t cylinder = w.add("IFCCYLINDRICALSURFACE(#%zu,500.)", base_axes);
    const std::size_t outer = bound(e0, true, true);
    // The cylinder's side has the lower circle as outer bound and the upper one, reversed, as
    // inner bound.
    const std::size_t inner = bound(e1, false, false);
    faces.push_back(w.add("IFCADVANCEDFACE((#%zu,#%zu),#%zu,.T.)", outer, inner, cylinder));
    for (int k = 0; k < 2; ++k) {
      // The two patches lie 1000 mm to the +x of the tank's axis, one at height 0 and one at 1000.
      const double px = x0 + 1000.0, py = y0 - 500.0, pz = 1000.0 * k;
      std::string rows = "(";
      std::size_t corner[4] = {};
      for (int i = 0; i < 4; ++i) {
        rows += i ? ",(" : "(";
        for (int j = 0; j < 4; ++j) {
          // The four inner control points are raised by 400, so each patch bulges; the border
          // points stay flat.
          const double z = pz + ((i == 1 || i == 2) && (j == 1 || j == 2) ? 400.0 : 0.0);
          // Control points are 333 mm apart, so a patch spans 999 × 999.
          const std::size_t id = w.add("IFCCARTESIANPOINT((%.1f,%.1f,%.1f))", px + 333.0 * i, py + 333.0 * j, z);
          // Maps the four corner points to slots: (0,0) to 0, (3,0) to 1, (0,3) to 2, (3,3) to 3.
          if ((i == 0 || i == 3) && (j == 0 || j == 3)) corner[(i ? 1 : 0) + (j ? 2 : 0)] = id;
          rows += (j ? ",#" : "#") + std::to_string(id);
        }
        rows += ")";
      }
      rows += ")";
      // Multiplicities (4,4) on knots 0 and 1 with four control points per direction make a single
      // cubic piece each way.
      const std::size_t patch = w.add(
          "IFCBSPLINESURFACEWITHKNOTS(3,3,%s,.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)",
          rows.c_str());
      // Corners in order round the patch: (0,0), (1,0), (1,1), (0,1).
      const std::size_t order[4] = {corner[0], corner[1], corner[3], corner[2]};
      // A vertex per corner, in the order of order[], so edge q runs from vertex q to vertex q + 1
      // and the last closes back to the first.
      std::size_t vertex[4];
      for (int q = 0; q < 4; ++q) vertex[q] = w.add("IFCVERTEXPOINT(#%zu)", order[q]);
      std::string edges = "(";
      for (int q = 0; q < 4; ++q) {
        // Each line starts at its edge's first corner; a new vector entity is added per edge.
        const std::size_t dir = w.add("IFCVECTOR(#%zu,1.)", xdir);
        const std::size_t line = w.add("IFCLINE(#%zu,#%zu)", order[q], dir);
        const std::size_t edge = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", vertex[q], vertex[(q + 1) % 4], line);
        edges += (q ? ",#" : "#") + std::to_string(w.add("IFCORIENTEDEDGE(*,*,#%zu,.T.)", edge));
      }
      edges += ")";
      const std::size_t loop = w.add("IFCEDGELOOP(%s)", edges.c_str());
      const std::size_t outer_bound = w.add("IFCFACEOUTERBOUND(#%zu,.T.)", loop);
      faces.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.T.)", outer_bound, patch));
    }
    // Five faces each: two disks, the side and two patches.
    const std::size_t shape = advanced_brep_shape(w, context, faces);
    on_site.push_back(w.add("IFCTANK('%s',#%zu,'Tank %zu',$,$,#%zu,#%zu,$,.STORAGE.)", guid(++g).c_str(), owner, t,
                            site_place, shape));
  }
  if (!on_site.empty()) {
    w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',#%zu,$,$,%s,#%zu)", guid(++g).c_str(), owner,
          ref_list(on_site).c_str(), site);
  }
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  return w.take();
}

// One bicubic B-spline sheet of 64 x 64 control points 0.1 m apart, each 0.05 m above or below
// the plane in turn, with `faces` faces on it, each bounded by an edge loop of its own over the
// same four B-spline edges along the sheet's sides, all in one closed shell of one proxy: about
// 350 kB with 64 faces. Metres.
inline std::string make_sheet_model(std::size_t faces) {
  constexpr std::size_t kNet = 64;
  // Pre-sizes for the 4,096 control points and about 400 bytes a face, plus the fixed entities.
  IfcWriter w(kNet * kNet * 64 + faces * 400 + 4096);
  std::size_t g = 0;
  const auto [zdir, xdir, world, context] = begin_model(w, "sheet.ifc");
  const std::size_t m = w.add("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
  const std::size_t units = w.add("IFCUNITASSIGNMENT((#%zu))", m);
  const std::size_t project = w.add("IFCPROJECT('%s',$,'Sheet',$,$,$,$,(#%zu),#%zu)", guid(++g).c_str(), context, units);
  const std::size_t site_place = w.add("IFCLOCALPLACEMENT($,#%zu)", world);
  const std::size_t site =
      w.add("IFCSITE('%s',$,'Site',$,$,#%zu,$,$,.ELEMENT.,$,$,$,$,$)", guid(++g).c_str(), site_place);
  w.add("IFCRELAGGREGATES('%s',$,$,$,#%zu,(#%zu))", guid(++g).c_str(), project, site);
  // The net's point ids, row-major: point (i, j) is at i * kNet + j.
  std::vector<std::size_t> points(kNet * kNet);
  std::string rows = "(";
  for (std::size_t i = 0; i < kNet; ++i) {
    rows += i ? ",(" : "(";
    for (std::size_t j = 0; j < kNet; ++j) {
      points[i * kNet + j] = w.add("IFCCARTESIANPOINT((%.4f,%.4f,%.4f))", 0.1 * static_cast<double>(i),
                                   0.1 * static_cast<double>(j), (i + j) % 2 ? -0.05 : 0.05);
      rows += (j ? ",#" : "#") + std::to_string(points[i * kNet + j]);
    }
    rows += ")";
  }
  rows += ")";
  std::string mults = "(4", knots = "(0.";
  // Builds the clamped knot vector for 64 control points: knots 0 to 61, multiplicity 4 at each
  // end and 1 between, 4 + 60 + 4 = 68 = 64 + 3 + 1.
  for (std::size_t k = 1; k < kNet - 3; ++k) {
    mults += ",1";
    knots += "," + std::to_string(k) + ".";
  }
  mults += ",4)";
  knots += "," + std::to_string(kNet - 3) + ".)";
  const std::size_t sheet = w.add("IFCBSPLINESURFACEWITHKNOTS(3,3,%s,.UNSPECIFIED.,.F.,.F.,.F.,%s,%s,%s,%s,.UNSPECIFIED.)",
                                  rows.c_str(), mults.c_str(), mults.c_str(), knots.c_str(), knots.c_str());
  // The sides round the sheet, each from a corner to the next along a row or column of the net.
  const std::size_t last = kNet - 1;
  // Corners of the net in order round the sheet: (0,0), (63,0), (63,63), (0,63).
  const std::size_t corners[4] = {0, last * kNet, last * kNet + last, last};
  std::size_t vertex[4];
  for (int k = 0; k < 4; ++k) vertex[k] = w.add("IFCVERTEXPOINT(#%zu)", points[corners[k]]);
  std::size_t edges[4];
  for (std::size_t k = 0; k < 4; ++k) {
    std::vector<std::size_t> side;
    for (std::size_t t = 0; t < kNet; ++t) {
      // Side k walks from corner k to corner k + 1: side 0 along j = 0 with i rising, side 1 along
      // i = 63, side 2 back along j = 63, side 3 back along i = 0.
      const std::size_t i = k == 0 ? t : k == 1 ? last : k == 2 ? last - t : 0;
      const std::size_t j = k == 0 ? 0 : k == 1 ? t : k == 2 ? last : last - t;
      side.push_back(points[i * kNet + j]);
    }
    // Each side curve reuses the sheet's knots and multiplicities, with that row or column of the
    // net as its control points.
    const std::size_t curve = w.add("IFCBSPLINECURVEWITHKNOTS(3,%s,.UNSPECIFIED.,.F.,.F.,%s,%s,.UNSPECIFIED.)",
                                    ref_list(side).c_str(), mults.c_str(), knots.c_str());
    // The four edges are shared by all faces; only the oriented edges, loops and bounds are new
    // for each face.
    edges[k] = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", vertex[k], vertex[(k + 1) % 4], curve);
  }
  std::vector<std::size_t> face_ids;
  for (std::size_t f = 0; f < faces; ++f) {
    std::vector<std::size_t> oriented;
    for (const std::size_t edge : edges) oriented.push_back(w.add("IFCORIENTEDEDGE(*,*,#%zu,.T.)", edge));
    const std::size_t loop = w.add("IFCEDGELOOP(%s)", ref_list(oriented).c_str());
    const std::size_t bound = w.add("IFCFACEOUTERBOUND(#%zu,.T.)", loop);
    // Every face lies on the one sheet surface, so their count grows the text without adding
    // geometry.
    face_ids.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.T.)", bound, sheet));
  }
  const std::size_t shape = advanced_brep_shape(w, context, face_ids);
  const std::size_t proxy =
      w.add("IFCBUILDINGELEMENTPROXY('%s',$,'Sheet',$,$,#%zu,#%zu,$,$)", guid(++g).c_str(), site_place, shape);
  w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',$,$,$,(#%zu),#%zu)", guid(++g).c_str(), proxy, site);
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  return w.take();
}

// `count` spheres of radius 1 m in rows 4 m apart, each a closed shell of two hemispheres on
// one spherical surface of its own, both bounded by the one circle round its equator (a single
// edge from a vertex back to itself, run one way by the northern face and the other way by the
// southern), each a proxy on the site. Metres; about 790 bytes a sphere.
inline std::string make_sphere_model(std::size_t count) {
  // About 800 bytes a sphere plus room for the fixed entities.
  IfcWriter w(count * 800 + 4096);
  std::size_t g = 0;
  const auto [zdir, xdir, world, context] = begin_model(w, "spheres.ifc");
  const std::size_t m = w.add("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
  const std::size_t units = w.add("IFCUNITASSIGNMENT((#%zu))", m);
  const std::size_t project =
      w.add("IFCPROJECT('%s',$,'Spheres',$,$,$,$,(#%zu),#%zu)", guid(++g).c_str(), context, units);
  const std::size_t site_place = w.add("IFCLOCALPLACEMENT($,#%zu)", world);
  const std::size_t site =
      w.add("IFCSITE('%s',$,'Site',$,$,#%zu,$,$,.ELEMENT.,$,$,$,$,$)", guid(++g).c_str(), site_place);
  w.add("IFCRELAGGREGATES('%s',$,$,$,#%zu,(#%zu))", guid(++g).c_str(), project, site);
  std::vector<std::size_t> on_site;
  on_site.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    // 50 spheres per row, 4 m apart, each centred 1 m above the ground.
    const double x = static_cast<double>(k % 50) * 4.0, y = static_cast<double>(k / 50) * 4.0;
    const std::size_t centre = w.add("IFCCARTESIANPOINT((%.1f,%.1f,1.))", x, y);
    const std::size_t axes = w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", centre, zdir, xdir);
    // The sphere and its equator circle share one placement at the centre.
    const std::size_t sphere = w.add("IFCSPHERICALSURFACE(#%zu,1.)", axes);
    const std::size_t circle = w.add("IFCCIRCLE(#%zu,1.)", axes);
    // The vertex is on the equator at the +x side; the inner add runs first, so the point's id is
    // lower than the vertex's.
    const std::size_t vertex = w.add("IFCVERTEXPOINT(#%zu)", w.add("IFCCARTESIANPOINT((%.1f,%.1f,1.))", x + 1.0, y));
    const std::size_t edge = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", vertex, vertex, circle);
    std::vector<std::size_t> faces;
    for (const bool north : {true, false}) {
      // The northern face runs the edge forwards, the southern backwards, so together they close
      // the sphere along one edge.
      const std::size_t oriented = w.add("IFCORIENTEDEDGE(*,*,#%zu,%s)", edge, north ? ".T." : ".F.");
      const std::size_t loop = w.add("IFCEDGELOOP((#%zu))", oriented);
      const std::size_t bound = w.add("IFCFACEOUTERBOUND(#%zu,.T.)", loop);
      faces.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.T.)", bound, sphere));
    }
    const std::size_t shape = advanced_brep_shape(w, context, faces);
    on_site.push_back(w.add("IFCBUILDINGELEMENTPROXY('%s',$,'Sphere %zu',$,$,#%zu,#%zu,$,$)", guid(++g).c_str(), k,
                            site_place, shape));
  }
  w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',$,$,$,%s,#%zu)", guid(++g).c_str(), ref_list(on_site).c_str(), site);
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  return w.take();
}

// Chairs as a restaurant's Revit export draws them: one representation map of `parts`
// extruded profiles, each outlined by a composite curve of `arcs` short trimmed arcs (0.2 to 2
// degrees of circles metres across, joined end to end round an oval), mapped into `chairs`
// furnishing elements on the site. Millimetres and radians.
inline std::string make_chair_model(std::size_t chairs, std::size_t parts = 10, std::size_t arcs = 60) {
  // Estimated size: about 700 bytes a chair and 400 a profile arc, plus the fixed entities.
  IfcWriter w(chairs * 700 + parts * arcs * 400 + 4096);
  std::size_t g = 0;
  const auto [zdir, xdir, world, context] = begin_model(w, "chairs.ifc");
  const std::size_t mm = w.add("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
  const std::size_t rad = w.add("IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.)");
  const std::size_t units = w.add("IFCUNITASSIGNMENT((#%zu,#%zu))", mm, rad);
  const std::size_t project =
      w.add("IFCPROJECT('%s',$,'Restaurant',$,$,$,$,(#%zu),#%zu)", guid(++g).c_str(), context, units);
  const std::size_t site_place = w.add("IFCLOCALPLACEMENT($,#%zu)", world);
  const std::size_t site =
      w.add("IFCSITE('%s',$,'Site',$,$,#%zu,$,$,.ELEMENT.,$,$,$,$,$)", guid(++g).c_str(), site_place);
  w.add("IFCRELAGGREGATES('%s',$,$,$,#%zu,(#%zu))", guid(++g).c_str(), project, site);

  constexpr double kDegree = std::numbers::pi / 180.0;
  std::vector<std::size_t> solids;
  for (std::size_t part = 0; part < parts; ++part) {
    // The oval's corners, counter-clockwise; each edge becomes an arc bulging outwards.
    const double a = 200.0 + 15.0 * static_cast<double>(part);
    const double b = 40.0 + 4.0 * static_cast<double>(part);
    const auto corner = [&](std::size_t i) {
      // i % arcs makes corner(arcs) equal corner(0), so the last arc ends where the first begins
      // and the outline closes.
      const double t = 2.0 * std::numbers::pi * static_cast<double>(i % arcs) / static_cast<double>(arcs);
      return std::pair{a * std::cos(t), b * std::sin(t)};
    };
    std::vector<std::size_t> segments;
    for (std::size_t i = 0; i < arcs; ++i) {
      const auto [x0, y0] = corner(i);
      const auto [x1, y1] = corner(i + 1);
      // (i * 7) % 10 steps through 0 to 9, giving sweeps from 0.2 to 2.0 degrees; i = 3 gives 1
      // and a sweep of 0.4 degrees.
      const double sweep = (0.2 + 1.8 * static_cast<double>((i * 7) % 10) / 9.0) * kDegree;
      const double dx = x1 - x0, dy = y1 - y0;
      const double chord = std::hypot(dx, dy);
      // The radius of the circle on which the chord subtends the sweep; small sweeps give radii
      // far larger than the oval.
      const double radius = chord / (2.0 * std::sin(sweep / 2.0));
      // The centre lies inside, left of the edge, so the arc runs counter-clockwise about it.
      const double inward = radius * std::cos(sweep / 2.0) / chord;
      const double cx = (x0 + x1) / 2.0 - dy * inward, cy = (y0 + y1) / 2.0 + dx * inward;
      const std::size_t centre = w.add("IFCCARTESIANPOINT((%.15g,%.15g))", cx, cy);
      // The reference direction points from the centre to the arc's start, so parameter 0 on the
      // circle is the start point.
      const std::size_t ref = w.add("IFCDIRECTION((%.15g,%.15g))", (x0 - cx) / radius, (y0 - cy) / radius);
      const std::size_t axes = w.add("IFCAXIS2PLACEMENT2D(#%zu,#%zu)", centre, ref);
      const std::size_t circle = w.add("IFCCIRCLE(#%zu,%.15g)", axes, radius);
      const std::size_t trimmed = w.add(
          "IFCTRIMMEDCURVE(#%zu,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(%.15g)),.T.,.PARAMETER.)", circle, sweep);
      segments.push_back(w.add("IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#%zu)", trimmed));
    }
    const std::size_t outline = w.add("IFCCOMPOSITECURVE(%s,.F.)", ref_list(segments).c_str());
    const std::size_t profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,'Part %zu',#%zu)", part, outline);
    // Parts sit on a grid of three across, 150 mm apart in y and 120 mm apart in z.
    const std::size_t at = w.add("IFCCARTESIANPOINT((0.,%zu.,%zu.))", (part % 3) * 150, (part / 3) * 120);
    const std::size_t place = w.add("IFCAXIS2PLACEMENT3D(#%zu,$,$)", at);
    solids.push_back(w.add("IFCEXTRUDEDAREASOLID(#%zu,#%zu,#%zu,450.)", profile, place, zdir));
  }
  const std::size_t rep =
      w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','SweptSolid',%s)", context, ref_list(solids).c_str());
  const std::size_t map = w.add("IFCREPRESENTATIONMAP(#%zu,#%zu)", world, rep);

  std::vector<std::size_t> placed;
  for (std::size_t i = 0; i < chairs; ++i) {
    // 30 chairs per row, 1200 mm apart.
    const std::size_t at = w.add("IFCCARTESIANPOINT((%zu.,%zu.,0.))", (i % 30) * 1200, (i / 30) * 1200);
    const std::size_t xf = w.add("IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#%zu,1.,$)", at);
    const std::size_t mapped = w.add("IFCMAPPEDITEM(#%zu,#%zu)", map, xf);
    const std::size_t chair_rep =
        w.add("IFCSHAPEREPRESENTATION(#%zu,'Body','MappedRepresentation',(#%zu))", context, mapped);
    const std::size_t shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu))", chair_rep);
    placed.push_back(w.add("IFCFURNITURE('%s',$,'Chair %zu',$,$,#%zu,#%zu,$,$)", guid(++g).c_str(), i, site_place,
                           shape));
  }
  w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',$,$,$,%s,#%zu)", guid(++g).c_str(), ref_list(placed).c_str(), site);
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  return w.take();
}

}  // namespace brelo::bench
