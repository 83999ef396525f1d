var colors = { roof: '#a33', road: '#555' };
