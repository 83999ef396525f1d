// Colours shared by the style documents.
var colors = {
    roof: "#b5651d",
    green: "#4c9f50",
    water: "#2a7fff"
};
