import "./index.css";
import "./fonts.css";
import "./icons.css";
import { boot } from "./boot";

void boot();
