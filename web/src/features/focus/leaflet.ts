// Leaflet, set up once for the bundle. Its default marker pictures are found
// by a path guessed from the stylesheet, which a bundler breaks; give it the
// bundled pictures instead, so any default marker still draws.
import L from "leaflet";
import iconRetinaUrl from "leaflet/dist/images/marker-icon-2x.png";
import iconUrl from "leaflet/dist/images/marker-icon.png";
import shadowUrl from "leaflet/dist/images/marker-shadow.png";

L.Icon.Default.imagePath = "";
L.Icon.Default.mergeOptions({ iconUrl, iconRetinaUrl, shadowUrl });

export default L;
